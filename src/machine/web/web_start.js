// web_start.js - the page around the program: the command line from the
// address, keys, the click into full screen, the canvas refitted, files
// dropped on the page. Runs before the program starts (--pre-js).

// huewave.html?-3&-M or huewave.html#-3 -M: the words after ? and after #,
// split at & and blanks, as typed on a command line.
Module['arguments'] = (function() {
  function words(text, separators) {
    return text.split(separators).map(function(w) {
      try { return decodeURIComponent(w); } catch (e) { return w; }
    }).join(' ').split(/\s+/).filter(function(w) { return w.length > 0; });
  }
  return words(location.search.slice(1), '&').concat(words(location.hash.slice(1), '&'));
})();

// A new command line typed after the # is a new run (the page would not
// load again by itself).
window.addEventListener('hashchange', function() { location.reload(); });

window.addEventListener('resize', function() { if (page.running) page.fit(); });

window.addEventListener('keydown', function(e) {
  if (!runtimeInitialized)
    return;
  if (!page.running) {
    if (page.ended && e.key === 'Enter' && !e.repeat)  // not the key that ended it, held
      location.reload();
    return;
  }
  stringToUTF8(e.key, _web_key_buffer(), 64);
  var modifiers = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
  if (_web_key_down(modifiers, e.location === 3))
    e.preventDefault();
});

// Full screen needs a gesture; every key would end the run, so a click it is.
document.addEventListener('click', function(e) {
  if (page.running && !document.fullscreenElement && document.documentElement.requestFullscreen)
    document.documentElement.requestFullscreen().catch(function() {});
  else if (page.ended && e.target.tagName !== 'A')
    location.reload();
});

// A picture file dropped on the page is stored under the current path and
// run with.
document.addEventListener('dragover', function(e) { e.preventDefault(); });
document.addEventListener('drop', function(e) {
  e.preventDefault();
  var file = e.dataTransfer && e.dataTransfer.files[0];
  if (!file || !runtimeInitialized)
    return;
  var path = UTF8ToString(_web_picture_path());
  file.arrayBuffer().then(function(buffer) {
    return page.store('readwrite', function(s) { return s.put(new Uint8Array(buffer), path); });
  }).then(function() { location.reload(); }, function() {});
});
