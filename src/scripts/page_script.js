// The page script: placed unchanged in the top frame of the main, extra and sign-in windows,
// at the start of every document, before the page's own scripts. On the service's pages it
// gives the web application `window.mirDesktop`; on the outside sign-in pages it only adds a
// way back; everywhere else it does nothing.
(function () {
  'use strict';

  // The addresses in force, set by the window's first initialisation script. They are copied
  // now, before any script of the page can run.
  function readService() {
    var s = window.__MIR_SERVICE__;
    if (!s || typeof s !== 'object') return null;
    var domain = typeof s.service_domain === 'string' ? s.service_domain.toLowerCase() : '';
    if (!domain) return null;
    function hostOf(origin) {
      try {
        return new URL(String(origin)).hostname;
      } catch (e) {
        return '';
      }
    }
    var signInHosts = Array.isArray(s.sign_in_hosts)
      ? s.sign_in_hosts.map(function (h) { return String(h).toLowerCase(); })
      : [];
    return {
      domain: domain,
      webHost: hostOf(s.web_origin),
      signInHost: hostOf(s.signin_origin),
      signInRoot: typeof s.signin_origin === 'string' ? s.signin_origin + '/' : '',
      signInHosts: signInHosts
    };
  }

  var service = readService();
  if (!service) return;

  var host = String(location.hostname).toLowerCase();

  function noop() {}

  function whenBody(fn) {
    if (document.body) fn();
    else document.addEventListener('DOMContentLoaded', fn, { once: true });
  }

  // Sign-in pages of the outside providers: the app windows have no browser controls, so the
  // script adds a way back and nothing else.
  function installBackButton() {
    var lang = String(navigator.language || 'en').slice(0, 2).toLowerCase();
    var label = lang === 'pt' ? 'Voltar' : lang === 'es' ? 'Volver' : 'Back';
    function back() {
      if (history.length > 1) history.back();
      else if (service.signInRoot) location.assign(service.signInRoot);
    }
    whenBody(function () {
      if (!document.body || document.getElementById('__mirval_back')) return;
      var button = document.createElement('button');
      button.id = '__mirval_back';
      button.type = 'button';
      button.textContent = '\u2039 ' + label;
      var st = button.style;
      st.position = 'fixed';
      st.top = '12px';
      st.left = '12px';
      st.zIndex = '2147483647';
      st.color = '#fff';
      st.fontWeight = '600';
      st.fontSize = '14px';
      st.fontFamily = '"Segoe UI", system-ui, sans-serif';
      st.border = '0';
      st.borderRadius = '999px';
      st.background = 'rgba(16,21,38,.92)';
      st.padding = '9px 16px';
      st.boxShadow = '0 4px 14px rgba(0,0,0,.28)';
      st.cursor = 'pointer';
      button.addEventListener('mouseenter', function () { st.background = '#0a1628'; });
      button.addEventListener('mouseleave', function () { st.background = 'rgba(16,21,38,.92)'; });
      button.addEventListener('click', function (e) {
        e.preventDefault();
        back();
      });
      document.body.appendChild(button);
    });
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' && history.length > 1) history.back();
    }, true);
  }

  if (service.signInHosts.indexOf(host) !== -1) {
    installBackButton();
    return;
  }

  // Only the service's domain and its subdomains; the test is on the parsed host, anchored at a
  // dot, so "evil" + domain and domain + ".evil.com" get nothing.
  var domain = service.domain;
  var onService = host === domain ||
    (host.length > domain.length + 1 && host.slice(-(domain.length + 1)) === '.' + domain);
  if (!onService) return;

  window.__MIRVAL_DESKTOP__ = { platform: 'windows' };

  // The shell's bridge is looked up at each call, so a bridge installed later is still found.
  function invoke_native(command, args) {
    var ipc = window.__DESKTOP_IPC__;
    if (!ipc) return Promise.reject(new Error('ipc unavailable'));
    try {
      return Promise.resolve(ipc.invoke(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function fire(command, args) {
    invoke_native(command, args).then(noop, noop);
  }

  // ---- Keyboard shortcuts -------------------------------------------------------------------

  function shortcutAction(e) {
    var key = typeof e.key === 'string' ? e.key : '';
    var letter = key.length === 1 ? key.toLowerCase() : '';
    var ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
    var shift = e.shiftKey;
    if (ctrl && letter === 'n' && !shift) return 'file.new_chat';
    if (ctrl && letter === 'n' && shift) return 'file.new_window';
    if (ctrl && letter === 'o' && !shift) return 'file.open';
    if (ctrl && key === ',') return 'file.settings';
    if (ctrl && letter === 'w') return 'file.close';
    if (ctrl && letter === 'f' && !shift) return 'edit.find';
    if ((ctrl && letter === 'r') || key === 'F5') return 'view.reload';
    if (ctrl && (key === '=' || key === '+')) return 'view.zoom_in';
    if (ctrl && (key === '-' || key === '_')) return 'view.zoom_out';
    if (ctrl && key === '0') return 'view.zoom_reset';
    if (key === 'F11') return 'view.fullscreen';
    if (key === 'F1') return 'help.center';
    if (key === 'F10' && !shift) return 'menu.open';
    if (e.altKey && !e.ctrlKey && key === 'ArrowLeft') return 'go.back';
    if (e.altKey && !e.ctrlKey && key === 'ArrowRight') return 'go.forward';
    return null;
  }

  // Capture phase on the window runs before any handler of the page.
  window.addEventListener('keydown', function (e) {
    var action = shortcutAction(e);
    if (!action) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    fire('app_action', { action: action });
  }, true);

  // ---- Native look --------------------------------------------------------------------------

  var NATIVE_CSS = [
    'html,body{font-family:"Segoe UI Variable Text","Segoe UI Variable","Segoe UI",system-ui,sans-serif}',
    'nav,header,aside,button,label,svg,img,[role="button"],[role="tab"],[role="tablist"],' +
      '[role="menu"],[role="menuitem"],[role="navigation"]{-webkit-user-select:none;user-select:none}',
    'img,a,svg{-webkit-user-drag:none}',
    '::-webkit-scrollbar{width:12px!important;height:12px!important;background:transparent!important}',
    '::-webkit-scrollbar-thumb{background-color:rgba(128,128,128,.42)!important;' +
      'border:4px solid transparent!important;border-radius:8px!important;' +
      'background-clip:padding-box!important;min-height:40px!important;min-width:40px!important}',
    '::-webkit-scrollbar-thumb:hover{background-color:rgba(128,128,128,.7)!important;' +
      'border-width:3px!important}',
    '::-webkit-scrollbar-track,::-webkit-scrollbar-corner{background:transparent!important}',
    '::-webkit-scrollbar-button{display:none!important;width:0!important;height:0!important}'
  ].join('\n');

  function addNativeLook() {
    if (document.getElementById('__mirval_native_css')) return;
    var parent = document.head || document.documentElement;
    if (!parent) return;
    var style = document.createElement('style');
    style.id = '__mirval_native_css';
    style.textContent = NATIVE_CSS;
    parent.appendChild(style);
  }
  if (document.head) addNativeLook();
  else document.addEventListener('DOMContentLoaded', addNativeLook, { once: true });

  // ---- Attaching files ----------------------------------------------------------------------

  function findFileInput() {
    var byId = document.getElementById('mir-file');
    if (byId) return byId;
    var inputs = Array.prototype.filter.call(document.getElementsByTagName('input'), function (i) {
      return String(i.getAttribute('type') || '').toLowerCase() === 'file';
    });
    var composer = 'form, footer, [class*=composer], [class*=input], [class*=chat]';
    var inside = inputs.filter(function (i) {
      return i.parentElement && i.parentElement.closest(composer);
    });
    if (inside.length) return inside[inside.length - 1];
    return inputs.length ? inputs[inputs.length - 1] : null;
  }

  function attachFiles(files) {
    var input = findFileInput();
    if (!input || !files || !files.length) return;
    var transfer = new DataTransfer();
    for (var i = 0; i < files.length; i++) transfer.items.add(files[i]);
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // https://www.rfc-editor.org/rfc/rfc4648#section-4
  function base64Bytes(text) {
    var binary = atob(String(text));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  window.__mirAttach = function (items) {
    var files;
    try {
      files = Array.from(items || [], function (item) {
        return new File([base64Bytes(item.b64)], String(item.name), {
          type: item.type ? String(item.type) : 'application/octet-stream'
        });
      });
    } catch (e) {
      // One bad item abandons the whole call: nothing is attached.
      return;
    }
    attachFiles(files);
  };

  function carriesFiles(e) {
    var types = e.dataTransfer && e.dataTransfer.types;
    return !!types && Array.prototype.indexOf.call(types, 'Files') !== -1;
  }

  window.addEventListener('dragover', function (e) {
    if (carriesFiles(e)) e.preventDefault();
  });
  window.addEventListener('drop', function (e) {
    if (!carriesFiles(e)) return;
    var taken = e.defaultPrevented;
    // A dropped file never opens in the window, whoever took it.
    e.preventDefault();
    if (!taken) attachFiles(Array.from(e.dataTransfer.files));
  });

  // ---- Busy reporting -----------------------------------------------------------------------

  var BUSY_INTERVAL_MS = 3000;
  var liveTracks = [];
  var media = navigator.mediaDevices;
  if (media && typeof media.getUserMedia === 'function') {
    var pageGetUserMedia = media.getUserMedia;
    media.getUserMedia = function () {
      return pageGetUserMedia.apply(this, arguments).then(function (stream) {
        try {
          stream.getAudioTracks().forEach(function (t) { liveTracks.push(t); });
        } catch (e) {
          // A stream without tracks to read is handed on all the same.
        }
        return stream;
      });
    };
  }

  function holdsText(text) {
    return String(text || '').trim() !== '';
  }

  function userIsTyping() {
    var i;
    var areas = document.getElementsByTagName('textarea');
    for (i = 0; i < areas.length; i++) if (holdsText(areas[i].value)) return true;
    var editables = document.querySelectorAll('[contenteditable="true"]');
    for (i = 0; i < editables.length; i++) if (holdsText(editables[i].textContent)) return true;
    var inputs = document.getElementsByTagName('input');
    for (i = 0; i < inputs.length; i++) {
      var input = inputs[i];
      // offsetParent is null for an input that is not displayed or is itself fixed.
      if (input.type === 'text' && input.offsetParent && holdsText(input.value)) return true;
    }
    return false;
  }

  var lastBusy = null;
  setInterval(function () {
    liveTracks = liveTracks.filter(function (t) { return t.readyState === 'live'; });
    var busy = liveTracks.length > 0 || userIsTyping();
    if (busy === lastBusy) return;
    lastBusy = busy;
    fire('set_busy', { busy: busy });
  }, BUSY_INTERVAL_MS);

  // ---- Notification bar ---------------------------------------------------------------------

  var NOTIF_INTERVAL_MS = 20000;
  var NOTIF_TEXTS = {
    pt: {
      off: 'As notifica\u00e7\u00f5es est\u00e3o desligadas',
      button: 'Ativar',
      policy: 'As notifica\u00e7\u00f5es est\u00e3o bloqueadas pela pol\u00edtica deste computador'
    },
    br: {
      off: 'As notifica\u00e7\u00f5es est\u00e3o desativadas',
      button: 'Ativar',
      policy: 'As notifica\u00e7\u00f5es est\u00e3o bloqueadas pela pol\u00edtica deste computador'
    },
    en: {
      off: 'Notifications are turned off',
      button: 'Turn on',
      policy: 'Notifications are blocked by this computer\'s policy'
    },
    es: {
      off: 'Las notificaciones est\u00e1n desactivadas',
      button: 'Activar',
      policy: 'Las notificaciones est\u00e1n bloqueadas por la pol\u00edtica de este equipo'
    }
  };

  function showNotifBar(state) {
    if (!document.body) return;
    if (!document.getElementById('__mirval_notif_css')) {
      var css = document.createElement('style');
      css.id = '__mirval_notif_css';
      css.textContent = '@keyframes __mirNotifBlink{0%,100%{background:#b42318}50%{background:#e5484d}}';
      (document.head || document.documentElement).appendChild(css);
    }
    var bar = document.getElementById('__mirval_notif_off');
    var text;
    var button;
    if (!bar) {
      bar = document.createElement('div');
      bar.id = '__mirval_notif_off';
      bar.setAttribute('role', 'alert');
      var bs = bar.style;
      bs.position = 'fixed';
      bs.top = '10px';
      bs.left = '50%';
      bs.transform = 'translateX(-50%)';
      bs.zIndex = '2147483646';
      bs.display = 'flex';
      bs.alignItems = 'center';
      bs.gap = '12px';
      bs.padding = '8px 10px 8px 16px';
      bs.color = '#fff';
      bs.fontWeight = '600';
      bs.fontSize = '14px';
      bs.borderRadius = '999px';
      bs.boxShadow = '0 6px 20px rgba(180,35,24,.35)';
      bs.background = '#b42318';
      bs.animation = '__mirNotifBlink 1.2s ease-in-out infinite';
      text = document.createElement('span');
      button = document.createElement('button');
      button.type = 'button';
      var ts = button.style;
      ts.background = '#fff';
      ts.color = '#b42318';
      ts.fontWeight = '700';
      ts.fontSize = '13px';
      ts.border = '0';
      ts.borderRadius = '999px';
      ts.padding = '5px 12px';
      ts.cursor = 'pointer';
      button.addEventListener('click', function () { fire('notif_open_settings', {}); });
      bar.appendChild(text);
      bar.appendChild(button);
      document.body.appendChild(bar);
    } else {
      text = bar.firstChild;
      button = bar.lastChild;
    }
    var texts = Object.prototype.hasOwnProperty.call(NOTIF_TEXTS, state.lang)
      ? NOTIF_TEXTS[state.lang] : NOTIF_TEXTS.en;
    var policy = state.reason === 'policy';
    text.textContent = '\uD83D\uDD15 ' + (policy ? texts.policy : texts.off);
    button.textContent = texts.button;
    // Only the computer's administrator can change a policy, so there is nothing to press.
    button.style.display = policy ? 'none' : '';
  }

  function removeNotifBar() {
    var bar = document.getElementById('__mirval_notif_off');
    if (bar) bar.remove();
  }

  function checkNotifications() {
    invoke_native('notif_state', {}).then(function (state) {
      if (state && state.enabled === false) showNotifBar(state);
      else removeNotifBar();
    }, noop);
  }

  if (document.readyState === 'complete') checkNotifications();
  else window.addEventListener('load', checkNotifications, { once: true });
  window.addEventListener('focus', checkNotifications);
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden) checkNotifications();
  });
  setInterval(function () {
    if (!document.hidden) checkNotifications();
  }, NOTIF_INTERVAL_MS);

  // ---- Session-token hand-over --------------------------------------------------------------

  var TOKEN_INTERVAL_MS = 20000;
  var storageProto = Storage.prototype;
  var storageGet = storageProto.getItem;
  var storageRemove = storageProto.removeItem;
  var storageClear = storageProto.clear;
  var lastToken = null;

  function localStore() {
    try {
      return window.localStorage;
    } catch (e) {
      return null;
    }
  }

  function heldToken(storage) {
    try {
      return storageGet.call(storage, 'token') || '';
    } catch (e) {
      return '';
    }
  }

  function isLocalWithToken(storage) {
    var local = localStore();
    return !!local && storage === local && heldToken(storage) !== '';
  }

  function sessionEnded() {
    lastToken = null;
    fire('clear_session', {});
  }

  storageProto.removeItem = function (key) {
    var signingOut = String(key) === 'token' && isLocalWithToken(this);
    var result = storageRemove.apply(this, arguments);
    if (signingOut) sessionEnded();
    return result;
  };
  storageProto.clear = function () {
    var signingOut = isLocalWithToken(this);
    var result = storageClear.apply(this, arguments);
    if (signingOut) sessionEnded();
    return result;
  };

  function restoreToken() {
    var local = localStore();
    if (local && heldToken(local) !== '') return;
    try {
      if (window.sessionStorage.getItem('__mir_restored') === '1') return;
    } catch (e) {
      // Without session storage the native side still answers only once.
    }
    invoke_native('restore_token').then(function (token) {
      if (typeof token !== 'string' || token === '') return;
      try {
        window.localStorage.setItem('token', token);
        window.localStorage.setItem('access_token', token);
      } catch (e) {
        // Storage switched off: the reload still signs the page in through the native side.
      }
      try {
        window.sessionStorage.setItem('__mir_restored', '1');
      } catch (e) {
        // As above.
      }
      location.reload();
    }, noop);
  }

  function handOverToken() {
    var local = localStore();
    var token = local ? heldToken(local) : '';
    if (token === '' || token === lastToken) return;
    lastToken = token;
    fire('set_auth_token', { token: token });
  }

  restoreToken();
  handOverToken();
  setInterval(handOverToken, TOKEN_INTERVAL_MS);

  // ---- Link routing -------------------------------------------------------------------------

  var inAppHosts = [service.webHost, service.signInHost].filter(Boolean);

  // Where a URL goes: the window itself for the web app and the sign-in pages, the system
  // browser for everything else (billing included); null for what the script leaves alone.
  function routeOf(address) {
    var url;
    try {
      url = new URL(String(address), location.href);
    } catch (e) {
      return null;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    var billing = url.pathname.split('/').indexOf('billing') !== -1;
    return { url: url.href, inApp: inAppHosts.indexOf(url.hostname) !== -1 && !billing };
  }

  function follow(route) {
    if (route.inApp) location.assign(route.url);
    else fire('open_external_url', { url: route.url });
  }

  function linkOf(e) {
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }

  // Bubbling phase on the window: the page's own handlers have run and may have cancelled.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var link = linkOf(e);
    if (!link || link.hasAttribute('download')) return;
    var target = String(link.getAttribute('target') || '').toLowerCase();
    if (!target || target === '_self' || target === '_top' || target === '_parent') return;
    var route = routeOf(typeof link.href === 'string' ? link.href : link.getAttribute('href'));
    if (!route) return;
    e.preventDefault();
    follow(route);
  });

  var pageOpen = window.open;
  window.open = function (address, target) {
    var hasAddress = address !== undefined && address !== null && String(address) !== '';
    var blank = target === undefined || String(target) === '' ||
      String(target).toLowerCase() === '_blank';
    if (hasAddress && blank) {
      var route = routeOf(address);
      if (route) {
        follow(route);
        return null;
      }
    }
    if (typeof pageOpen !== 'function') return null;
    return pageOpen.apply(window, arguments);
  };

  // ---- The bridge object --------------------------------------------------------------------

  function isEmpty(x) {
    return x === '' || x === 0 || x === false || x === null || x === undefined;
  }
  function text(x) {
    return String(x);
  }
  function textOr(x, fallback) {
    return isEmpty(x) ? fallback : String(x);
  }
  function textOrNullWhenAbsent(x) {
    return x === null || x === undefined ? null : String(x);
  }
  function textOrEmptyWhenAbsent(x) {
    return x === null || x === undefined ? '' : String(x);
  }
  function numberOr(x, fallback) {
    var n = Number(x);
    return Number.isNaN(n) ? fallback : n;
  }
  function members(o) {
    return o === null || o === undefined ? {} : o;
  }

  var appVersion = typeof window.__MIR_APP_VERSION__ === 'string' ? window.__MIR_APP_VERSION__ : null;

  window.mirDesktop = {
    version: '1',
    appVersion: appVersion,
    login: function (provider) {
      return invoke_native('social_login', { provider: textOr(provider, '') })
        .catch(function () { return { ok: false, error: 'ipc' }; });
    },
    notify: function (o) {
      o = members(o);
      return invoke_native('mir_notify', {
        id: textOrNullWhenAbsent(o.id),
        title: textOr(o.title, 'MIRVAL'),
        body: textOr(o.body, ''),
        url: textOr(o.url, null),
        uid: textOrNullWhenAbsent(o.uid)
      }).catch(noop);
    },
    conversationMenu: function (o) {
      o = members(o);
      return invoke_native('conversation_menu', {
        id: textOr(o.id, ''),
        pinned: !!o.pinned,
        shared: !!o.shared,
        x: numberOr(o.x, 0),
        y: numberOr(o.y, 0)
      });
    },
    files: {
      open: function (url) { return invoke_native('file_open', { url: text(url) }); },
      saveAs: function (url) { return invoke_native('file_save_as', { url: text(url) }); }
    },
    badge: function (n) {
      return invoke_native('mir_badge', { n: Number(n) || 0 }).catch(noop);
    },
    attention: function () {
      return invoke_native('mir_attention', {}).catch(noop);
    },
    fs: {
      authorizeFolder: function (opts) {
        return invoke_native('fs_authorize_folder', { hint: textOr(members(opts).hint, null) });
      },
      revokeFolder: function (arg) {
        if (typeof arg === 'string') return invoke_native('fs_revoke_folder', { path: arg, name: null });
        var o = members(arg);
        return invoke_native('fs_revoke_folder', {
          path: textOr(o.path, null),
          name: textOr(o.name, null)
        });
      },
      listFolders: function () { return invoke_native('fs_list_folders', {}); },
      list: function (dir) { return invoke_native('fs_list', { dir: text(dir) }); },
      search: function (dir, query) {
        return invoke_native('fs_search', { dir: text(dir), query: text(query) });
      },
      read: function (path) { return invoke_native('fs_read', { path: text(path) }); },
      stat: function (path) { return invoke_native('fs_stat', { path: text(path) }); },
      create: function (path, content) {
        return invoke_native('fs_create', { path: text(path), content: textOrEmptyWhenAbsent(content) });
      },
      requestApproval: function (action, path, dst, remember) {
        return invoke_native('fs_request_approval', {
          action: text(action),
          path: text(path),
          dst: textOr(dst, null),
          remember: remember === true
        });
      },
      edit: function (path, content, token) {
        return invoke_native('fs_edit', {
          path: text(path),
          content: textOrEmptyWhenAbsent(content),
          token: textOrEmptyWhenAbsent(token)
        });
      },
      delete: function (path, token) {
        return invoke_native('fs_delete', { path: text(path), token: text(token) });
      },
      move: function (src, dst, token) {
        return invoke_native('fs_move', { src: text(src), dst: text(dst), token: text(token) });
      },
      openPath: function (path) { return invoke_native('fs_open_path', { path: text(path) }); },
      activity: function (limit) {
        return invoke_native('fs_activity', { limit: Number(limit) || 50 });
      }
    }
  };
})();
