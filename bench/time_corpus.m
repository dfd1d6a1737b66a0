% Times mfcc39_corpus on a folder of WAV files at each number of workers in WORKERS (each run
% into a new folder, after one that starts the workers) and, when SPLIT is true, splits one
% file's time into its steps (medians over the first files): reading the file as mfcc39_read
% does, converting the samples, the module, and saving the MAT-file under a temporary name and
% renaming it.
function time_corpus(module_dir, corpus, outdir, workers, split)
  addpath(module_dir);
  files = dir(fullfile(corpus, '*.wav'));
  audio = 0;
  for i = 1:numel(files)
    info = audioinfo(fullfile(corpus, files(i).name));
    audio = audio + info.TotalSamples / info.SampleRate;
  end
  printf('corpus: %d files, %.0f s of audio (%.2f s a file)\n', numel(files), audio, ...
         audio / numel(files));
  if split
    splitOneFile(corpus, files, outdir);
  end
  confirm_recursive_rmdir(false);
  for w = workers
    walls = zeros(1, 2);
    for r = 1:2
      out = fullfile(outdir, 'run');
      started = tic;
      processor = cputime();
      evalc('mfcc39_corpus(corpus, out, ''workers'', w, ''quiet'', true);');
      walls(r) = toc(started);
      processor = cputime() - processor;
      rmdir(out, 's');
    end
    wall = walls(2);
    % The processor time is this session's alone: the workers' for one worker only.
    printf('workers %2d: %.3f s: %.1f files/s, %.0f audio s/s; processor %.2f s\n', w, wall, ...
           numel(files) / wall, audio / wall, processor);
  end
end

function splitOneFile(corpus, files, outdir)
  kFiles = min(100, numel(files));
  steps = zeros(kFiles, 5);
  seconds = zeros(kFiles, 1);
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  for i = 1:kFiles
    file = fullfile(corpus, files(i).name);
    t = tic;
    info = audioinfo(file); %#ok<NASGU> as mfcc39_read does
    [samples, fs] = audioread(file);
    steps(i, 1) = toc(t);
    t = tic;
    wave = mfcc39_convert(samples(:, 1));
    steps(i, 2) = toc(t);
    t = tic;
    feature = mfcc39(wave, fs);
    steps(i, 3) = toc(t);
    t = tic;
    [first, window, shift] = mfcc39_frames(size(feature, 2), fs); %#ok<ASGLU> saved
    feature = single(feature); %#ok<NASGU> saved
    source = file; %#ok<NASGU> saved
    output = fullfile(outdir, sprintf('split_%d.mat', i));
    save([output '.part'], 'feature', 'fs', 'first', 'window', 'shift', 'source', '-v6');
    rename([output '.part'], output);
    steps(i, 4) = toc(t);
    t = tic;
    mfcc39_read(file);
    steps(i, 5) = toc(t);
    seconds(i) = numel(wave) / fs;
  end
  delete(fullfile(outdir, 'split_*.mat'));
  ms = 1e3 * median(steps);
  printf(['one file (median of %d, %.2f s of audio): reading %.3f ms, converting %.3f ms, ' ...
          'extracting %.3f ms, saving %.3f ms; total %.3f ms (mfcc39_read alone %.3f ms)\n'], ...
         kFiles, median(seconds), ms(1:4), sum(ms(1:4)), ms(5));
end
