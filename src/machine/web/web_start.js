// web_start.js - the page around the program: the command line from the
// address, keys, taps and clicks, the canvas refitted, files dropped on the
// page. Runs before the program starts (--pre-js); the program is started
// here, once the runtime is ready, and again for every new run.

// huewave.html#-3 -M: the words after #, split at blanks and &, as typed
// on a command line. What comes after ? is never read: shared links carry
// words of their own there (fbclid=..., utm_source=...).
var addressWords = location.hash.slice(1).split('&').map(function(w) {
  try { return decodeURIComponent(w); } catch (e) { return w; }
}).join(' ').split(/\s+/).filter(function(w) { return w.length > 0; });

// Where the browser runs no WebAssembly (turned off, or a hardened or
// no-JIT mode), or cannot start it, the page says so in words.
Module['onAbort'] = function() {
  document.body.className = '';
  document.getElementById('after').textContent = typeof WebAssembly === 'object'
      ? 'huewave stopped: this browser could not run its WebAssembly code. Reload the page, or open it in ' +
        'another browser.'
      : 'huewave did not start: it runs as WebAssembly, which this browser has turned off for this page ' +
        '(as hardened, no-JIT or lockdown modes do). Allow WebAssembly (or JavaScript optimisation) for ' +
        'this page in the browser\'s settings, or open it in another browser.';
};

// The program's stack holds the command line: at most this many bytes of
// UTF-8, a terminating byte after each word.
var commandLineBytes = 4096;

Module['noInitialRun'] = true;
Module['onRuntimeInitialized'] = function() {
  var encoder = new TextEncoder(), size = 0;
  addressWords.forEach(function(w) { size += encoder.encode(w).length + 1; });
  if (size > commandLineBytes) {
    page.refused = true;
    document.getElementById('after').textContent =
        'huewave did not run: the command line in the address has ' + size.toLocaleString('en') +
        ' bytes in ' + addressWords.length.toLocaleString('en') + ' words, and it may have at most ' +
        commandLineBytes.toLocaleString('en') + '.';
    return;
  }
  page.args = addressWords;
  page.loadRun = true;
  page.run();
};

// A new command line typed after the # is a new run (the page would not
// load again by itself).
window.addEventListener('hashchange', function() { location.reload(); });

window.addEventListener('resize', function() { if (page.running) page.fit(); });

// Shown again, a run holds the screen awake again (the browser let it go).
document.addEventListener('visibilitychange', function() { page.keepAwake(); });

function onControl() {
  var at = document.activeElement;
  return at && (at.tagName === 'A' || at.tagName === 'BUTTON');
}

// Every press of a key ends the run, but for modifiers alone; a key's
// repeats never do (a held key's repeats reach the next run). On the text
// screen Enter runs again, unless it is given to one of its controls.
window.addEventListener('keydown', function(e) {
  page.tapEnded = false;
  if (!runtimeInitialized)
    return;
  if (page.running) {
    if (e.repeat)
      return e.preventDefault();
    // The still picture's Run control takes Enter and Space; Tab reaches it.
    if (page.holding && (e.key === 'Enter' || e.key === ' ' || e.key === 'Tab')) {
      if (e.key !== 'Tab') {
        e.preventDefault();
        page.release();
      }
      return;
    }
    var modifiers = (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
    stringToUTF8(e.key || '', _web_key_buffer(), 64);
    if (_web_key_down(modifiers, e.location === 3)) {
      e.preventDefault();
      page.release();  // a still picture's run ends as well
    }
    return;
  }
  if (e.key !== 'Enter' || e.repeat || onControl())
    return;
  if (page.asking) {
    e.preventDefault();
    page.agree();
  } else if (page.ended) {
    e.preventDefault();
    page.run();
  }
});

// A touch or a pen ends the run as a key does, however it goes on (a tap,
// a swipe, a long press); the click that follows is its own. The browser
// makes nothing of those touches: a swipe's fling would swallow the next
// tap. A mouse's click goes full screen (browsers allow that only on a
// click or a tap), and on the text screen, as a tap, runs again. The still
// picture's Run control is a control like the text screen's.
function onStill(e) {
  return e.target && e.target.closest && e.target.closest('#still');
}
document.addEventListener('pointerdown', function(e) {
  page.tapEnded = false;
  if (page.running && e.pointerType !== 'mouse' && !onStill(e)) {
    page.tapEnded = true;
    page.endRun();
  }
});
document.addEventListener('touchstart', function(e) {
  if (page.running && !onStill(e))
    e.preventDefault();
}, {passive: false});
document.addEventListener('click', function(e) {
  if (page.tapEnded) {
    page.tapEnded = false;
    return;
  }
  if (page.running) {
    if (!onStill(e) && !document.fullscreenElement && document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(function() {});
  } else if (page.ended && !e.target.closest('a, button')) {
    page.run();
  }
});

// A picture file dropped on the page is stored under the current path and
// run with: one file of 1 to 64,000 bytes (a short one fills the screen as
// far as it goes); anything else is refused with a line that says why.
document.addEventListener('dragover', function(e) { e.preventDefault(); });
document.addEventListener('drop', function(e) {
  e.preventDefault();
  if (!runtimeInitialized || page.refused)
    return;
  var data = e.dataTransfer, files = data ? data.files : [];
  if (files.length !== 1)
    return page.note(files.length ? 'Not taken: ' + files.length + ' files were dropped; drop one picture file.'
                                  : 'Not taken: only a picture file can be dropped here.');
  var file = files[0], item = data.items && data.items[0];
  var entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
  if (entry && entry.isDirectory)
    return page.note('Not taken: ' + file.name + ' is a folder, not a picture file.');
  if (file.size < 1 || file.size > page.pictureBytes)
    return page.note('Not taken: ' + file.name + ' has ' + file.size.toLocaleString('en') +
                     ' bytes; a picture file has 1 to ' + page.pictureBytes.toLocaleString('en') + '.');
  var path = UTF8ToString(_web_picture_path());
  file.arrayBuffer().then(function(buffer) {
    if (buffer.byteLength < 1 || buffer.byteLength > page.pictureBytes)
      throw new Error(buffer.byteLength + ' bytes');
    page.takeDrop(path, new Uint8Array(buffer));
  }).catch(function() {  // (in words: the reason's name helps no one)
    page.note('Not taken: ' + file.name + ' could not be read.');
  });
});

// The still picture's Run control: the colours move.
document.getElementById('still').onclick = function(e) {
  e.stopPropagation();
  page.release();
};
