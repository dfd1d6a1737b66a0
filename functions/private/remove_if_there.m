function remove_if_there(place)
%REMOVE_IF_THERE  Deletes the file PLACE when there is one.
%   REMOVE_IF_THERE(PLACE) deletes PLACE if it names a file, and does nothing otherwise: for
%   the temporary files a cleanup removes whether or not the command came to write them.
  if exist(place, 'file') == 2
    delete(place);
  end
end
