// The page scripts of the shell's notification and dialog services. Pages see the Web
// Notification API reporting the permission "granted", and alert and confirm; each sends a call
// of the services' own commands, which no capability group grants. So in the program's windows a
// notification and an alert show nothing and a confirm yields a rejected promise; a page reaches
// a desktop notification only through mir_notify.
(function () {
  "use strict";

  // The bridge is looked up at the moment of each call: this script may run before it exists.
  function invoke(command, args) {
    var ipc = window.__DESKTOP_IPC__;
    if (!ipc || typeof ipc.invoke !== "function") {
      return Promise.reject(new Error("ipc unavailable"));
    }
    try {
      return Promise.resolve(ipc.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function text(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  function ignore() {}

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      }
      var o = options || {};
      this.title = String(title);
      this.body = text(o.body);
      this.tag = text(o.tag);
      this.icon = text(o.icon);
      this.data = o.data === undefined ? null : o.data;
      this.onclick = null;
      this.onshow = null;
      this.onclose = null;
      this.onerror = null;
      invoke("notification_show", { title: this.title, body: this.body, tag: this.tag,
                                    icon: this.icon }).catch(ignore);
    }

    static get permission() {
      return "granted";
    }

    static requestPermission(callback) {
      if (typeof callback === "function") {
        callback("granted");
      }
      return Promise.resolve("granted");
    }

    close() {}
  }

  Object.defineProperty(window, "Notification", {
    value: Notification, writable: true, configurable: true, enumerable: false,
  });

  window.alert = function alert(message) {
    invoke("dialog_message", { message: text(message) }).catch(ignore);
  };

  window.confirm = function confirm(message) {
    return invoke("dialog_confirm", { message: text(message) });
  };
})();
