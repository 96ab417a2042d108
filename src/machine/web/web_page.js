// web_page.js - the page's half of the browser machine (web_page.h): the
// canvas, the picture files in IndexedDB, the clock, the question before a
// flickering run, the still picture where motion is to be reduced, the
// screen kept awake during a run and the text screen. Linked with
// --js-library; $page is the state they share with the page's start-up
// (web_start.js).

var pageLibrary = {
  $page: {
    pending: false,  // a frame latched at a refresh and not yet drawn
    running: false,  // the canvas shows
    ended: false,    // the run is over: the text screen shows
    asking: null,    // the wake-up of a run that waits for the visitor's yes
    holding: null,   // the wake-up of a run that shows its picture still
    loadRun: false,  // the run is the one the page started as it loaded
    awake: null,     // the screen wake lock (true while it is asked for)
    urls: [],        // the text screen's download links' object URLs
    persistAsked: false,  // the browser was asked to keep the page's data for good
    heldDrop: null,  // {path, bytes}: a drop to take once the run has ended
    image: null,
    files: [],       // open files by handle: {path, bytes, at, created, stored, spoiled}
    args: [],        // the command line, read from the address
    stack: 0,        // the stack pointer before the first run
    pictureBytes: 64000,
    storageWaitMs: 5000,

    db: null,        // the open database
    dbTry: null,     // this run's attempt at opening it (a promise)
    problem: '',     // why this run's picture is not kept, in words
    picture: null,   // the bytes this run loaded or stored
    shown: null,     // the screen's bytes as the run left them
    dropped: null,   // {path, bytes, why}: a drop the storage did not keep
    notes: [],       // lines for the text screen (drops refused)
    refused: false,  // the command line is not run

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

    // ---- runs ----------------------------------------------------------

    reducedMotion: function() {
      return !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches);
    },

    // Ends the run as a key does (a still picture's too).
    endRun: function() {
      _web_end_run();
      page.release();
    },

    // The still picture's Run control (or a key, a tap) lets the run go on.
    release: function() {
      var wake = page.holding;
      page.holding = null;
      document.body.classList.remove('still');
      if (wake)
        wake();
    },

    // The screen stays on while a run shows (on a phone a touch would end
    // the run); the browser lets the lock go while the page is hidden.
    keepAwake: function() {
      if (!page.running || document.hidden || page.awake || !navigator.wakeLock)
        return;
      page.awake = true;
      navigator.wakeLock.request('screen').then(function(lock) {
        if (page.awake !== true)
          return lock.release();
        page.awake = lock;
        lock.onrelease = function() {
          if (page.awake === lock)
            page.awake = null;
        };
      }, function() {
        if (page.awake === true)
          page.awake = null;
      });
    },

    letSleep: function() {
      var lock = page.awake;
      page.awake = null;
      if (lock && lock !== true)
        lock.release().catch(function() {});
    },

    // The text screen emptied, its links' object URLs let go.
    clear: function() {
      page.urls.forEach(function(url) { URL.revokeObjectURL(url); });
      page.urls = [];
      document.getElementById('after').textContent = '';
    },

    // Its first control takes the focus, for the keyboard and screen readers.
    focusFirst: function() {
      var first = document.querySelector('#after button, #after a');
      if (first)
        first.focus();
    },

    // Starts the program with the address's command line, in this document
    // (so full screen asked for by the click that runs it stays).
    run: function() {
      if (page.refused || page.running || page.asking || (!page.ended && page.stack))
        return;  // the program is under way
      page.ended = false;
      page.notes = [];
      page.problem = '';
      page.picture = page.shown = page.dbTry = null;
      page.files = [];
      page.clear();
      if (page.stack)
        stackRestore(page.stack);  // what the last run's command line took
      else
        page.stack = stackSave();
      _web_prepare_run();
      callMain(page.args);
    },

    // The visitor's yes to a run that flickers.
    agree: function() {
      var wake = page.asking;
      page.asking = null;
      page.loadRun = false;  // the yes is for the motion too
      page.clear();
      if (wake)
        wake();
    },

    // A line for the text screen. A drop refused while the picture shows
    // ends the run, so that the line is seen.
    note: function(line) {
      page.notes.push(line);
      if (page.running)
        page.endRun();
      else if (page.ended || page.asking)
        page.showNotes();
    },

    showNotes: function() {
      var at = document.getElementById('notes');
      if (at)
        at.textContent = page.notes.join('\n');
    },

    // ---- storage -------------------------------------------------------

    isPicture: function(record) {
      return record instanceof Uint8Array && record.length >= 1 && record.length <= page.pictureBytes;
    },

    same: function(a, b) {
      if (!a || !b || a.length !== b.length)
        return false;
      for (var i = 0; i < a.length; ++i)
        if (a[i] !== b[i])
          return false;
      return true;
    },

    // Why the storage failed, as the text screen says it: in words, never
    // an exception's. A refusal is the browser keeping no site data (its
    // settings, a private mode); it says so with an UnknownError too.
    why: function(e) {
      var name = e && e.name;
      if (name === 'Timeout')
        return 'its storage did not answer within ' + page.storageWaitMs / 1000 + ' seconds';
      if (name === 'QuotaExceededError')
        return 'its storage for this page is full';
      if (name === 'AbortError')
        return 'storing was aborted';
      if (name === 'Taken')
        return 'another page of huewave kept a picture under ' + e.message + ' first';
      if (/^(SecurityError|NoStorage|NotAllowedError|InvalidStateError)$/.test(name) ||
          /denied|permission|not allowed/i.test(e && e.message))
        return 'it keeps no data for this page (site data or cookies are blocked)';
      return 'its storage for this page failed';
    },

    // Notes why the run's picture may not be kept (the first reason
    // counts); -1, for a file call to return.
    failed: function(e) {
      page.problem = page.problem || page.why(e);
      return -1;
    },

    failure: function(name, message) {
      var e = new Error(message || '');
      e.name = name;
      return e;
    },

    // The promise, or a Timeout failure once the storage has taken too
    // long; late is called with a value that comes after that.
    bounded: function(promise, late) {
      return new Promise(function(resolve, reject) {
        var done = false;
        var timer = setTimeout(function() {
          done = true;
          reject(page.failure('Timeout'));
        }, page.storageWaitMs);
        promise.then(function(value) {
          clearTimeout(timer);
          if (!done)
            resolve(value);
          else if (late)
            late(value);
          done = true;
        }, function(e) {
          clearTimeout(timer);
          if (!done)
            reject(e);
          done = true;
        });
      });
    },

    // The files' database, made (or given its store) where it is missing.
    // One attempt a run: a refusal or a storage that does not answer makes
    // the run's later requests fail at once.
    openDb: function() {
      if (page.db)
        return Promise.resolve(page.db);
      if (!page.dbTry) {
        page.dbTry = page.bounded(new Promise(function(resolve, reject) {
          function open(version) {
            if (typeof indexedDB === 'undefined' || !indexedDB)
              throw page.failure('NoStorage');
            var request = version ? indexedDB.open('huewave', version) : indexedDB.open('huewave');
            request.onupgradeneeded = function() {
              if (!request.result.objectStoreNames.contains('files'))
                request.result.createObjectStore('files');
            };
            request.onsuccess = function() {
              var db = request.result;
              if (!db.objectStoreNames.contains('files')) {  // a database without its store
                var next = db.version + 1;
                db.close();
                try {
                  return open(next);
                } catch (e) {
                  return reject(e);
                }
              }
              db.onversionchange = function() {
                db.close();
                if (page.db === db)
                  page.db = page.dbTry = null;
              };
              resolve(db);
            };
            request.onerror = function(e) {
              e.preventDefault();
              reject(request.error || page.failure('UnknownError'));
            };
          }
          open(0);
        }), function(db) { db.close(); }).then(function(db) {
          page.db = db;
          return db;
        }, function(e) {
          page.failed(e);
          throw e;
        });
      }
      return page.dbTry;
    },

    // One transaction on the files' store; resolves once it is complete
    // (durably, for a write) with the result of the request that act
    // returns, or with what act gave to its second argument; rejects with
    // the reason it failed, or when it takes too long.
    store: function(mode, act) {
      return page.openDb().then(function(db) {
        var tx;
        return page.bounded(new Promise(function(resolve, reject) {
          tx = db.transaction('files', mode, {durability: 'strict'});
          var given, request = act(tx.objectStore('files'), function(v) { given = v; });
          tx.oncomplete = function() { resolve(request ? request.result : given); };
          tx.onabort = function() { reject(tx.error || page.failure('AbortError')); };
        })).catch(function(e) {
          try {
            tx.abort();  // one that took too long is not finished later
          } catch (ignored) {}
          throw e;
        });
      });
    },

    addFile: function(file) {
      var h = page.files.indexOf(null);
      if (h < 0)
        h = page.files.length;
      page.files[h] = file;
      return h;
    },

    // A dropped picture file: stored under the path, the picture it
    // replaces kept beside it for the text screen; then a run with it. A
    // run under way ends first, so that it neither reads nor stores it.
    takeDrop: function(path, bytes) {
      if (page.running) {
        page.heldDrop = {path: path, bytes: bytes};
        return page.endRun();
      }
      page.store('readwrite', function(s) {
        var old = s.get(path);
        old.onsuccess = function() {
          if (page.isPicture(old.result))
            s.put(old.result, ['replaced', path]);
          s.put(bytes, path);
        };
      }).then(function() {
        page.dropped = null;
      }, function(e) {
        page.dropped = {path: path, bytes: bytes, why: page.why(e)};
      }).then(function() {
        if (page.ended)
          page.run();  // (a run that waits for the visitor's yes opens the file later)
      });
    },

    // ---- the text screen ------------------------------------------------

    control: function(label, act) {
      var b = document.createElement('button');
      b.textContent = label;
      b.onclick = function(e) {
        e.stopPropagation();
        act(b);
      };
      return b;
    },

    // A link that saves the bytes; the URL a click downloads is let go once
    // the download has started, and the link is given a new one.
    download: function(label, name, bytes) {
      var a = document.createElement('a');
      function give() {
        a.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        page.urls.push(a.href);
      }
      give();
      a.download = name;
      a.textContent = label;
      a.onclick = function(e) {
        e.stopPropagation();
        var used = a.href;
        setTimeout(function() {
          var at = page.urls.indexOf(used);
          if (at < 0)
            return;  // the text screen has gone, and its URLs
          page.urls.splice(at, 1);
          URL.revokeObjectURL(used);
          give();
        }, 1000);
      };
      return a;
    },

    line: function(parent, text) {
      var p = document.createElement('p');
      if (text)
        p.textContent = text;
      parent.append(p);
      return p;
    },

    // What the text screen says of this run's picture, given the records
    // the storage holds for its path (or the failure to read them).
    // Kept data may last only as long as the session (a private window, site
    // data cleared on close); the browser says only whether it is kept for
    // good (lasting).
    keptLine: function(name, record, failed, lasting) {
      if (!failed && page.isPicture(record) && page.same(record, page.picture))
        return 'This browser keeps this picture as ' + name + ': the next run shows it again' +
               (lasting ? '.' : ' (in a private window, or where site data is cleared on close, it is kept ' +
                                'for this session only).');
      if (!failed && page.isPicture(record))
        return 'This browser did not keep this picture: it keeps another one as ' + name +
               ', from another page of huewave.';
      var why = page.problem || (failed ? page.why(failed) : 'it was forgotten meanwhile');
      var line = 'This browser did not keep the picture: ' + why + '.';
      if (!failed && record !== undefined)
        line += ' What it keeps as ' + name + ' is not a picture file: forget it, or the next picture made replaces it.';
      return line;
    },

    // Whether the browser keeps the page's data for good; where it does
    // not, it is asked to, once (some browsers ask the visitor).
    lasting: function() {
      var storage = navigator.storage;
      if (!storage || !storage.persisted)
        return Promise.resolve(false);
      return storage.persisted().then(function(kept) {
        if (kept || page.persistAsked || !storage.persist)
          return kept;
        page.persistAsked = true;
        return storage.persist();
      }).catch(function() { return false; });
    },

    showAfterRun: function(path) {
      var name = path.replace(/^.*[\\/]/, '') || path;
      var after = document.getElementById('after');
      page.clear();
      var kept = page.line(after, '');
      page.line(after, 'Press Enter, click or tap to run huewave again.');
      var runs = page.line(after);
      runs.append(page.control('Run again', page.run), ' ', page.control('Run again in full screen', function() {
        var root = document.documentElement;
        if (root.requestFullscreen)
          root.requestFullscreen().catch(function() {});
        page.run();
      }));
      var files = page.line(after);
      files.append(page.download('Download ' + name, name, page.shown));
      var replaced = page.line(after);
      page.line(after, page.notes.join('\n')).id = 'notes';
      page.line(after, 'The command line goes in the address, after # (huewave.html#-3 -M); what comes after ? ' +
                       'is not read. -9 flickers: fast flashes of colour over the whole screen.');
      page.focusFirst();

      page.store('readonly', function(s, give) {
        var now = s.get(path), before = s.get(['replaced', path]);
        before.onsuccess = function() { give([now.result, before.result]); };
      }).then(function(records) {
        var was = records[0];
        var say = function(lasting) {
          if (!kept.textContent)  // (unless forgotten meanwhile)
            kept.textContent = page.keptLine(name, was, undefined, lasting);
        };
        if (page.isPicture(was) && page.same(was, page.picture))
          page.lasting().then(say);
        else
          say(true);
        if (was !== undefined)
          files.append(' ', page.control('Forget ' + name, function(b) {
            page.store('readwrite', function(s) { return s.delete(path); }).then(function() {
              kept.textContent = 'Forgotten: the next run paints a new picture. ';
              var undo = page.control('Undo', function() {
                page.store('readwrite', function(s) {  // unless another page has kept one since
                  var now = s.get(path);
                  now.onsuccess = function() {
                    if (now.result === undefined)
                      s.put(was, path);
                  };
                }).then(function() { page.showAfterRun(path); },
                        function(e) { kept.textContent = 'Not put back: ' + page.why(e) + '.'; });
              });
              kept.append(undo);
              b.remove();
              undo.focus();
            }, function(e) { kept.textContent = 'Not forgotten: ' + page.why(e) + '.'; });
          }));
        if (page.isPicture(records[1]))
          replaced.append(page.download('Download the picture the drop replaced', name, records[1]), ' ',
                          page.control('Restore it', function(b) {
            page.store('readwrite', function(s) {
              var got = s.get(['replaced', path]);
              got.onsuccess = function() {
                if (page.isPicture(got.result))
                  s.put(got.result, path);
                s.delete(['replaced', path]);
              };
            }).then(function() {
              kept.textContent = 'Restored: the next run shows the picture the drop replaced.';
              replaced.textContent = '';
            }, function(e) { kept.textContent = 'Not restored: ' + page.why(e) + '.'; });
          }));
      }, function(e) {
        kept.textContent = page.keptLine(name, undefined, e);
      });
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
    page.keepAwake();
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
    page.holding = null;
    page.letSleep();
    document.body.className = '';
    if (document.fullscreenElement)
      document.exitFullscreen().catch(function() {});
  },

  // Where the system asks for reduced motion, a flickering run waits for
  // the visitor's yes: one line and a key (or the control beside it).
  page_ask_before_flicker__deps: ['$page'],
  page_ask_before_flicker: function() {
    Asyncify.handleSleep(function(wake) {
      if (!page.reducedMotion())
        return wake();
      page.asking = wake;
      var after = document.getElementById('after');
      page.clear();
      var ask = page.line(after, '-9 makes huewave flicker: fast flashes of colour over the whole screen, ' +
                                 'and this system asks for reduced motion. Press Enter to run it anyway. ');
      ask.append(page.control('Run it', page.agree));
      page.line(after, page.notes.join('\n')).id = 'notes';
      page.focusFirst();
    });
  },

  // Where the system asks for reduced motion, the run the page starts as it
  // loads shows its picture still, with a Run control, until the visitor
  // asks for the colours to move (or ends it).
  page_hold_still__deps: ['$page'],
  page_hold_still: function() {
    Asyncify.handleSleep(function(wake) {
      var hold = page.loadRun && page.running && page.reducedMotion();
      page.loadRun = false;
      if (!hold)
        return wake();
      page.holding = wake;
      page.pending = true;  // the picture as it is now
      document.body.classList.add('still');
      document.getElementById('still').focus();
    });
  },

  page_hidden: function() {
    return document.hidden ? 1 : 0;
  },

  page_show_after_run__deps: ['$page'],
  page_show_after_run: function(path) {
    path = UTF8ToString(path);
    var at = _web_screen();
    page.shown = HEAPU8.slice(at, at + page.pictureBytes);
    page.ended = true;
    var drop = page.heldDrop;
    page.heldDrop = null;
    if (drop)
      return setTimeout(function() { page.takeDrop(drop.path, drop.bytes); });  // once the program has returned
    page.showAfterRun(path);
  },

  // A file dropped but not kept is read from the page; a record that is
  // not a picture file is as good as none. (Asyncify calls a waiting
  // import twice, to unwind and to rewind; only the first call does the
  // work, inside handleSleep.)
  page_file_open__deps: ['$page'],
  page_file_open: function(path) {
    return Asyncify.handleSleep(function(wake) {
      path = UTF8ToString(path);
      var d = page.dropped;
      if (d && d.path === path) {
        page.problem = d.why;
        return wake(page.addFile({path: path, bytes: d.bytes, at: 0}));
      }
      page.store('readonly', function(s) { return s.get(path); }).then(function(record) {
        if (!page.isPicture(record))
          return wake(-1);
        page.picture = record;
        wake(page.addFile({path: path, bytes: record, at: 0}));
      }, function(e) { wake(page.failed(e)); });
    });
  },

  page_file_create__deps: ['$page'],
  page_file_create: function(path) {
    return Asyncify.handleSleep(function(wake) {
      path = UTF8ToString(path);
      page.store('readonly', function(s) { return s.get(path); }).then(function(record) {
        if (page.isPicture(record))
          return wake(page.failed(page.failure('Taken', path)));
        wake(page.addFile({path: path, bytes: new Uint8Array(0), at: 0, created: true}));
      }, function(e) { wake(page.failed(e)); });
    });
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

  // The first write stores the record only where no picture has been
  // kept under its path meanwhile (another page's); a failed write spoils
  // the file, which then is never stored.
  page_file_write__deps: ['$page'],
  page_file_write: function(h, from, count) {
    return Asyncify.handleSleep(function(wake) {
      var f = page.files[h];
      if (!f || !f.created || f.spoiled)
        return wake(-1);
      var bytes = new Uint8Array(f.bytes.length + count);
      bytes.set(f.bytes);
      bytes.set(HEAPU8.subarray(from, from + count), f.bytes.length);
      page.store('readwrite', function(s, give) {
        var now = s.get(f.path);
        now.onsuccess = function() {
          if (!f.stored && page.isPicture(now.result))
            return give(page.failure('Taken', f.path));
          s.put(bytes, f.path);
        };
      }).then(function(taken) {
        if (taken)
          throw taken;
        f.bytes = bytes;
        f.stored = true;
        page.picture = bytes;
        wake(count);
      }).catch(function(e) {
        f.spoiled = true;
        page.problem = page.why(e);
        wake(-1);
      });
    });
  },

  // A file is stored with its first write: closing stores nothing.
  page_file_close__deps: ['$page'],
  page_file_close: function(h) {
    var f = page.files[h];
    page.files[h] = null;
    return f && !f.spoiled ? 0 : -1;
  },

  page_calendar_seconds: function() {
    return Math.floor(Date.now() / 1000) >>> 0;
  },
};

autoAddDeps(pageLibrary, '$page');
mergeInto(LibraryManager.library, pageLibrary);
