// web_page.js - the page's half of the browser machine (web_page.h): the
// canvas, the picture files in IndexedDB, the clock and
// the after-run screen. Linked with --js-library; $page is the state they
// share with the page's start-up (web_start.js).

var pageLibrary = {
  $page: {
    pending: false,  // a frame latched at a refresh and not yet drawn
    running: false,  // the canvas shows
    ended: false,    // the run is over: the text screen shows
    image: null,
    files: [],       // open files by handle: {path, bytes, at, created, written}
    db: null,

    // The canvas at 4:3, centred, as large as the page.
    fit: function() {
      var style = document.getElementById('screen').style;
      var r = _web_fit(window.innerWidth, window.innerHeight) >> 2;
      style.left = HEAP32[r] + 'px';
      style.top = HEAP32[r + 1] + 'px';
      style.width = HEAP32[r + 2] + 'px';
      style.height = HEAP32[r + 3] + 'px';
    },

    // Draws the latest frame at each display refresh while the canvas shows.
    draw: function() {
      if (!page.running)
        return;
      if (page.pending) {
        page.pending = false;
        var canvas = document.getElementById('screen');
        if (!page.image)
          page.image = new ImageData(320, 200);
        var at = _web_frame();
        page.image.data.set(HEAPU8.subarray(at, at + 256000));
        canvas.getContext('2d').putImageData(page.image, 0, 0);
      }
      requestAnimationFrame(page.draw);
    },

    // The files' database; null when the browser keeps none for this page.
    openDb: function() {
      if (page.db)
        return Promise.resolve(page.db);
      return new Promise(function(resolve) {
        var request;
        try {
          request = indexedDB.open('huewave', 1);
        } catch (e) {
          return resolve(null);
        }
        request.onupgradeneeded = function() { request.result.createObjectStore('files'); };
        request.onsuccess = function() { page.db = request.result; resolve(page.db); };
        request.onerror = request.onblocked = function() { resolve(null); };
      });
    },

    // One request on the files' store; resolves with its result once the
    // transaction is complete (durably, for a write), rejects on failure.
    store: function(mode, act) {
      return page.openDb().then(function(db) {
        return new Promise(function(resolve, reject) {
          if (!db)
            return reject();
          var tx = db.transaction('files', mode, {durability: 'strict'});
          var request = act(tx.objectStore('files'));
          tx.oncomplete = function() { resolve(request.result); };
          tx.onerror = tx.onabort = function() { reject(); };
        });
      });
    },

    // Waits for the promise that start makes: its value, or fallback when it
    // fails. (Asyncify calls an import twice, to unwind and to rewind; only
    // the first call starts the work.)
    await: function(start, fallback) {
      return Asyncify.handleSleep(function(wake) {
        start().then(wake, function() { wake(fallback); });
      });
    },

    addFile: function(file) {
      var h = page.files.indexOf(null);
      if (h < 0)
        h = page.files.length;
      page.files[h] = file;
      return h;
    },
  },

  page_show_canvas__deps: ['$page'],
  page_show_canvas: function() {
    document.body.className = 'running';
    page.fit();
    var canvas = document.getElementById('screen');
    canvas.getContext('2d').fillRect(0, 0, 320, 200);
    page.pending = false;
    if (!page.running) {
      page.running = true;
      requestAnimationFrame(page.draw);
    }
  },

  page_frame_ready__deps: ['$page'],
  page_frame_ready: function() {
    page.pending = true;
  },

  page_sleep: function(ms) {
    Asyncify.handleSleep(function(wake) { setTimeout(wake, ms); });
  },

  page_hide_canvas__deps: ['$page'],
  page_hide_canvas: function() {
    page.running = false;
    document.body.className = '';
    if (document.fullscreenElement)
      document.exitFullscreen().catch(function() {});
  },

  // One line on how to run again; a link to download the picture file and
  // one to forget it, when it is stored.
  page_show_after_run__deps: ['$page'],
  page_show_after_run: function(path) {
    path = UTF8ToString(path);
    page.ended = true;
    var after = document.getElementById('after');
    after.textContent = 'Press Enter or click to run huewave again.\n\n';
    page.store('readonly', function(s) { return s.get(path); }).then(function(bytes) {
      if (!(bytes instanceof Uint8Array))
        return;
      var name = path.replace(/^.*[\\/]/, '');
      var download = document.createElement('a');
      download.href = URL.createObjectURL(new Blob([bytes]));
      download.download = name;
      download.textContent = 'Download ' + name;
      var forget = document.createElement('a');
      forget.href = '#';
      forget.textContent = 'Forget ' + name;
      forget.onclick = function(e) {
        e.preventDefault();
        page.store('readwrite', function(s) { return s.delete(path); }).then(function() {
          after.textContent = 'Forgotten: the next run paints a new picture.\n\n' +
                              'Press Enter or click to run huewave again.';
        });
      };
      after.append(download, '    ', forget);
    }, function() {});
  },

  page_file_open__deps: ['$page'],
  page_file_open: function(path) {
    path = UTF8ToString(path);
    return page.await(function() {
      return page.store('readonly', function(s) { return s.get(path); }).then(function(bytes) {
        return bytes instanceof Uint8Array ? page.addFile({path: path, bytes: bytes, at: 0}) : -1;
      });
    }, -1);
  },

  page_file_create__deps: ['$page'],
  page_file_create: function(path) {
    path = UTF8ToString(path);
    return page.await(function() {
      return page.store('readonly', function(s) { return s.count(path); }).then(function(n) {
        return n ? -1 : page.addFile({path: path, bytes: new Uint8Array(0), at: 0, created: true});
      });
    }, -1);
  },

  page_file_read__deps: ['$page'],
  page_file_read: function(h, to, count) {
    var f = page.files[h];
    if (!f)
      return -1;
    var part = f.bytes.subarray(f.at, f.at + count);
    HEAPU8.set(part, to);
    f.at += part.length;
    return part.length;
  },

  page_file_write__deps: ['$page'],
  page_file_write: function(h, from, count) {
    return page.await(function() {
      var f = page.files[h];
      if (!f || !f.created)
        return Promise.reject();
      var bytes = new Uint8Array(f.bytes.length + count);
      bytes.set(f.bytes);
      bytes.set(HEAPU8.subarray(from, from + count), f.bytes.length);
      f.bytes = bytes;
      f.written = true;
      return page.store('readwrite', function(s) { return s.put(bytes, f.path); }).then(function() {
        return count;
      });
    }, -1);
  },

  // A created file that was never written is stored empty: it exists.
  page_file_close__deps: ['$page'],
  page_file_close: function(h) {
    return page.await(function() {
      var f = page.files[h];
      page.files[h] = null;
      if (!f)
        return Promise.reject();
      if (!f.created || f.written)
        return Promise.resolve(0);
      return page.store('readwrite', function(s) { return s.put(f.bytes, f.path); }).then(function() {
        return 0;
      });
    }, -1);
  },

  page_calendar_seconds: function() {
    return Math.floor(Date.now() / 1000) >>> 0;
  },
};

autoAddDeps(pageLibrary, '$page');
mergeInto(LibraryManager.library, pageLibrary);
