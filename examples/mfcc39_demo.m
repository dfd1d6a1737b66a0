function feature = mfcc39_demo(wavfile, pngfile)
% MFCC39_DEMO  Features of a WAV file, a few numbers about them, and a picture.
%   MFCC39_DEMO(WAVFILE, PNGFILE) reads WAVFILE, computes its 39 x T features with mfcc39, prints
%   T, the duration, the time the call took, its speed as a multiple of real time and a summary of
%   each group of rows, and writes PNGFILE: the waveform, the 12 cepstra as an image over time, and
%   the normalised log energy with its delta.
%   MFCC39_DEMO(WAVFILE) writes the picture beside WAVFILE, with the extension .png.
%   FEATURE = MFCC39_DEMO(...) also returns the features.
%
%   Only the first channel of a multichannel file is used. It is read with mfcc39_read, which keeps
%   the top 8 bits of each sample whatever the file's format (8-, 16-, 24- or 32-bit PCM, or
%   floating point), and each frame is drawn where mfcc39_frames says it lies.
%
%   Runs in GNU Octave and in MATLAB; mfcc39 and its functions must be on the path.

if nargin < 2
    [folder, name] = fileparts(wavfile);
    pngfile = fullfile(folder, [name '.png']);
end

[wave, fs] = mfcc39_read(wavfile);
info = audioinfo(wavfile);
duration = numel(wave) / fs;

% The call is short, so time several and quote the median.
runs = 5;
seconds = zeros(runs, 1);
for k = 1:runs
    start = tic;
    feature = mfcc39(wave, fs);
    seconds(k) = toc(start);
end
taken = median(seconds);
frames = size(feature, 2);

fprintf('file      %s\n', wavfile);
if info.BitsPerSample > 0
    depth = sprintf('%d bits each', info.BitsPerSample);
else
    depth = 'compressed';
end
fprintf('rate      %d Hz, %d samples (%s)\n', fs, numel(wave), depth);
fprintf('T         %d\n', frames);
fprintf('duration  %.3f s\n', duration);
fprintf('taken     %.3f ms (median of %d calls)\n', 1000 * taken, runs);
fprintf('speed     %.0f x real time\n', duration / taken);
if frames == 0
    fprintf('the file is shorter than one 20 ms frame: no features, no picture\n');
    return;
end

fprintf('\n%-28s %5s %9s %9s %9s %9s\n', 'rows', '', 'min', 'max', 'mean', 'std');
summarise(feature, 1:12, 'c1 ... c12');
summarise(feature, 13, 'normalised log energy');
summarise(feature, 14:25, 'deltas of c1 ... c12');
summarise(feature, 26, 'delta of the energy');
summarise(feature, 27:38, 'accelerations of c1 ... c12');
summarise(feature, 39, 'acceleration of the energy');

drawPicture(wave, fs, feature, wavfile, pngfile);
fprintf('\npicture   %s\n', pngfile);
end

function summarise(feature, rows, label)
values = feature(rows, :);
values = values(:);
if numel(rows) == 1
    span = sprintf('%d', rows);
else
    span = sprintf('%d-%d', rows(1), rows(end));
end
fprintf('%-28s %5s %9.3f %9.3f %9.3f %9.3f\n', label, span, min(values), max(values), ...
        mean(values), std(values));
end

function drawPicture(wave, fs, feature, wavfile, pngfile)
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if isOctave
    % Without a display Octave draws through gnuplot; its notices say nothing about this picture.
    saved = warning('off', 'Octave:gnuplot-graphics');
    warning('off', 'print:nogs');
    restore = onCleanup(@() warning(saved));
end

frames = size(feature, 2);
% Plot each frame's values at its centre; frames are 10 ms apart only where the rate allows.
[first, window] = mfcc39_frames(frames, fs);
centre = (first - 1 + window / 2) / fs;
span = [0, numel(wave) / fs];
[~, name, extension] = fileparts(wavfile);

% The picture's size in pixels, and the resolution that turns the paper size into it.
pixels = [1000 780];
dpi = 100;
figureHandle = figure('visible', 'off', 'color', 'w', 'position', [0 0 pixels], ...
                      'paperunits', 'inches', 'paperposition', [0 0 pixels / dpi]);
set(figureHandle, 'defaultaxesfontsize', 11, 'defaulttextfontsize', 11);

waveAxes = subplot(3, 1, 1);
plot((0:numel(wave) - 1) / fs, wave, 'color', [0.15 0.35 0.6]);
xlim(span);
ylim([-130 130]);
set(gca, 'ytick', [-128 0 127]);
ylabel('8-bit sample');
title(sprintf('%s%s: %d Hz, %.2f s, T = %d frames', name, extension, fs, numel(wave) / fs, ...
              frames), 'interpreter', 'none');

cepstrumAxes = subplot(3, 1, 2);
imagesc(centre, 1:12, feature(1:12, :));
% A scale symmetric about 0, so that silence (all cepstra 0) takes the middle colour.
reach = max(max(abs(feature(1:12, :))));
if reach > 0
    caxis([-reach reach]);
end
axis xy;
xlim(span);
set(gca, 'ytick', [1 4 8 12]);
ylabel('cepstrum');
title('liftered mel cepstra c1 ... c12, one column per frame');
colormap(jet(64));
colourBar = colorbar();

energyAxes = subplot(3, 1, 3);
plot(centre, feature(13, :), 'color', [0.1 0.5 0.15], 'linewidth', 1.5);
hold on;
plot(centre, feature(26, :), 'color', [0.85 0.3 0.05]);
hold off;
xlim(span);
xlabel('time (s)');
ylabel('energy');
title('normalised log energy (green) and its delta (orange)');
grid on;

% Lay the panels out by hand: one width for all three so the time axes line up, room for the
% titles between them, and the colour bar close beside the cepstra.
left = 0.08;
width = 0.80;
height = 0.22;
set(waveAxes, 'position', [left, 0.71, width, height]);
set(energyAxes, 'position', [left, 0.08, width, height]);
set(cepstrumAxes, 'position', [left, 0.395, width, height]);
set(colourBar, 'position', [left + width + 0.015, 0.395, 0.02, height]);

if isOctave && strcmp(graphics_toolkit(), 'gnuplot')
    % gnuplot's cairo terminal draws at 72 pixels per inch of paper.
    set(figureHandle, 'paperposition', [0 0 pixels / 72]);
    print(figureHandle, '-dpngcairo', pngfile);
else
    print(figureHandle, '-dpng', sprintf('-r%d', dpi), pngfile);
end
close(figureHandle);
end
