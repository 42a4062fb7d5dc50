// The demo web app: a small chat that stands in for the service's own web app and uses what
// the desktop program gives it through `window.mirDesktop`. Everything it sees of the desktop
// side it also reports to the demo service (POST /demo/report), so the service's log shows from
// outside what the page got.
(function () {
  'use strict';

  var desk = window.mirDesktop || null;
  var $ = function (id) { return document.getElementById(id); };

  function token() {
    try {
      return localStorage.getItem('token') || '';
    } catch (e) {
      return '';
    }
  }

  function api(method, path, body) {
    var headers = { 'Content-Type': 'application/json' };
    if (token()) headers.Authorization = 'Bearer ' + token();
    return fetch(path, {
      method: method,
      headers: headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store'
    }).then(function (r) {
      if (r.status === 204) return null;
      return r.json().then(function (v) {
        if (!r.ok) throw new Error(v && v.error ? v.error : 'status ' + r.status);
        return v;
      });
    });
  }

  function report(kind, data) {
    var body = { kind: kind, href: location.href };
    if (data) Object.keys(data).forEach(function (k) { body[k] = data[k]; });
    // A beacon is still sent when the page is on its way out (an event that came just before
    // the window moved on).
    var text = JSON.stringify(body);
    if (navigator.sendBeacon && navigator.sendBeacon('/demo/report', new Blob([text], { type: 'application/json' }))) return;
    api('POST', '/demo/report', body).catch(function () {});
  }

  // Where each visible button is, in the page's own pixels, so a person's click can be played
  // from outside.
  function layout() {
    var buttons = {};
    Array.prototype.forEach.call(document.querySelectorAll('button[id]'), function (b) {
      var r = b.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return;
      buttons[b.id] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    });
    return { buttons: buttons, height: window.innerHeight, width: window.innerWidth };
  }

  function describe(error) {
    return error && error.message ? error.message : String(error);
  }

  // ---- Signing in -----------------------------------------------------------------------------

  function signedIn(t) {
    try {
      localStorage.setItem('token', t);
      localStorage.setItem('access_token', t);
    } catch (e) {
      // Without storage the page cannot keep a session.
    }
    // A reload lets the page script hand the new session to the desktop side at once.
    location.replace('/chat/en/dashboard');
  }

  $('email').value = 'demo@mirval.localhost';
  $('sign-in-email').addEventListener('click', function () {
    api('POST', '/demo/sign-in', { email: $('email').value }).then(function (r) {
      signedIn(r.token);
    }, function (e) {
      $('sign-in-status').textContent = describe(e);
    });
  });

  function social(provider) {
    if (!desk) {
      $('sign-in-status').textContent = 'Sign-in with a provider needs the desktop program.';
      return;
    }
    $('sign-in-status').textContent = 'Finish signing in with ' + provider + '…';
    report('login-started', { provider: provider });
    desk.login(provider).then(function (r) {
      report('login-result', { result: r });
      if (!r || !r.ok) $('sign-in-status').textContent = 'Not signed in: ' + (r && r.error);
    });
  }
  $('sign-in-google').addEventListener('click', function () { social('google'); });
  $('sign-in-apple').addEventListener('click', function () { social('apple'); });

  $('sign-out').addEventListener('click', function () {
    // The page script tells the desktop side that the session ended.
    localStorage.removeItem('token');
    localStorage.removeItem('access_token');
    location.replace('/chat');
  });

  // ---- Folders and files ----------------------------------------------------------------------

  function item(text, onOpen, extra) {
    var li = document.createElement('li');
    var label = document.createElement('span');
    label.textContent = text;
    if (onOpen) label.addEventListener('click', onOpen);
    li.appendChild(label);
    if (extra) li.appendChild(extra);
    return li;
  }

  function showFiles(dir) {
    desk.fs.list(dir).then(function (entries) {
      report('listed', { dir: dir, names: entries.map(function (e) { return e.name; }) });
      var list = $('files');
      list.replaceChildren();
      entries.forEach(function (e) {
        list.appendChild(item((e.is_dir ? '\uD83D\uDCC1 ' : '') + e.name, function () {
          if (e.is_dir) return showFiles(e.path);
          desk.fs.read(e.path).then(function (text) {
            $('preview').textContent = typeof text === 'string' ? text : JSON.stringify(text);
            report('read', { path: e.path });
          }, function (err) { $('preview').textContent = describe(err); });
        }));
      });
    }, function (e) { report('error', { call: 'fs.list', error: describe(e) }); });
  }

  function showFolders() {
    return desk.fs.listFolders().then(function (folders) {
      report('folders', { folders: folders });
      var list = $('folders');
      list.replaceChildren();
      folders.forEach(function (f) {
        var path = typeof f === 'string' ? f : f.path;
        var revoke = document.createElement('button');
        revoke.type = 'button';
        revoke.textContent = 'Revoke';
        revoke.addEventListener('click', function () {
          desk.fs.revokeFolder(path).then(showFolders, function () {});
        });
        list.appendChild(item(path, function () { showFiles(path); }, revoke));
      });
      if (folders.length) showFiles(typeof folders[0] === 'string' ? folders[0] : folders[0].path);
    }, function (e) { report('error', { call: 'fs.listFolders', error: describe(e) }); });
  }

  $('authorize').addEventListener('click', function () {
    desk.fs.authorizeFolder({}).then(function (r) {
      report('authorized', { result: r });
      showFolders();
    }, function (e) { report('error', { call: 'fs.authorizeFolder', error: describe(e) }); });
  });

  $('activity').addEventListener('click', function () {
    desk.fs.activity(20).then(function (lines) {
      $('preview').textContent = lines.map(function (l) { return JSON.stringify(l); }).join('\n');
    }, function (e) { $('preview').textContent = describe(e); });
  });

  // ---- Desktop extras ---------------------------------------------------------------------------

  $('conversation-menu').addEventListener('click', function (e) {
    var r = e.currentTarget.getBoundingClientRect();
    desk.conversationMenu({ id: 'demo-1', pinned: false, shared: false, x: r.left, y: r.bottom })
      .then(function (v) { report('menu', { result: v === undefined ? null : v }); },
            function (err) { report('error', { call: 'conversationMenu', error: describe(err) }); });
  });

  $('toast').addEventListener('click', function () {
    desk.notify({ title: 'MIRVAL', body: 'A toast from the demo web app', url: location.href });
  });

  $('attach').addEventListener('click', function () { $('mir-file').click(); });
  // Files picked here, dropped on the window or attached by the desktop side all arrive as a
  // change of this input.
  $('mir-file').addEventListener('change', function () {
    var names = Array.prototype.map.call($('mir-file').files, function (f) { return f.name; });
    $('attached').replaceChildren.apply($('attached'), names.map(function (n) {
      var li = document.createElement('li');
      li.textContent = n;
      return li;
    }));
    report('attached', { names: names });
  });

  // ---- The chat -------------------------------------------------------------------------------

  var shown = 0;
  var unread = 0;

  function setUnread(n) {
    unread = n;
    $('unread').textContent = String(n);
    if (desk) desk.badge(n);
  }

  function poll() {
    api('GET', '/demo/transcript').then(function (r) {
      var messages = r.messages || [];
      var list = $('messages');
      for (; shown < messages.length; shown++) {
        var m = messages[shown];
        var li = document.createElement('li');
        li.className = m.from;
        li.textContent = m.text;
        list.appendChild(li);
        li.scrollIntoView({ block: 'end' });
        if (m.from === 'assistant' && (document.hidden || !document.hasFocus())) {
          setUnread(unread + 1);
          if (desk) desk.notify({ title: 'MIRVAL', body: m.text, url: location.href });
        }
      }
    }, function () {});
  }

  $('composer').addEventListener('submit', function (e) {
    e.preventDefault();
    var text = $('text').value.trim();
    if (!text) return;
    $('text').value = '';
    api('POST', '/demo/chat', { text: text }).then(poll, function (err) {
      report('error', { call: 'chat', error: describe(err) });
    });
  });

  window.addEventListener('focus', function () { if (unread) setUnread(0); });

  window.addEventListener('mirdesktop', function (e) {
    report('event', { detail: e.detail === undefined ? null : e.detail });
  });

  // ---- Start ----------------------------------------------------------------------------------

  var t = token();
  $('sign-in').hidden = !!t;
  $('app').hidden = !t;
  $('sign-out').hidden = !t;
  $('who').textContent = t ? 'demo@mirval.localhost' : '';
  if (t) {
    poll();
    setInterval(poll, 2000);
    if (desk) showFolders();
  }
  if (!t) {
    api('GET', '/demo/config').then(function (c) {
      if (c && c.auto_sign_in) $('sign-in-email').click();
    }, function () {});
  }
  report('ready', {
    app_version: desk ? desk.appVersion : null,
    bridge: !!desk,
    layout: layout(),
    signed_in: !!t
  });
})();
