// The page side of the command bridge in the WebKitGTK web views. The backend injects it into
// the top frame only, at document start, as `(<this function>)(token, sendName, handlerName);`,
// so it runs before any script of the page and no sub-frame ever receives it.
//
// Every call sends one text: the token, the origin, the arguments as JSON text and the command,
// each but the last followed by a line feed (JSON text holds none, and the command takes the
// rest, so nothing a page passes can shift a field). It goes to the function the backend's web
// process extension gives the main frame (`window[sendName]`, which carries it as plain data),
// or, where no extension is loaded, to the script message handler. Either answers with the reply
// {ok, value | error} as JSON text, which is parsed here, so the page gets every object with its
// members in the order the native side wrote them. One text is also the cheapest message for
// the engine to carry. The token lives only in this closure: a frame of another origin cannot
// read it, so a message without it is known to come from somewhere other than this shim.
// `origin` is the document's own scheme and host, read once here, so the backend can tell a
// late message of a previous document from one of the document now committed.
(function (token, sendName, handlerName) {
  'use strict';

  // Taken before the page's scripts run, so the page cannot swap them out from under us.
  let post;
  const send = window[sendName];
  if (typeof send === 'function') {
    post = send;
  } else {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers ? handlers[handlerName] : undefined;
    if (!handler || typeof handler.postMessage !== 'function') return;
    post = handler.postMessage.bind(handler);
  }
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const origin = String(location.protocol) + '//' + String(location.host);
  const prefix = String(token) + '\n' + origin + '\n';

  function invoke(command, args) {
    let message;
    try {
      const text = stringify(args === undefined ? {} : args);
      message = prefix + (typeof text === 'string' ? text : '') + '\n' + String(command);
    } catch (error) {
      return PromiseCtor.reject(error);
    }
    return new PromiseCtor(function (resolve, reject) {
      post(message).then(
        function (text) {
          let reply;
          try {
            reply = typeof text === 'string' ? parse(text) : undefined;
          } catch (error) {
            reply = undefined;
          }
          if (reply && reply.ok === true) resolve(reply.value);
          else reject(reply && reply.ok === false ? reply.error : 'invalid reply');
        },
        function (error) {
          reject(error && error.message ? error.message : String(error));
        });
    });
  }

  Object.defineProperty(window, '__DESKTOP_IPC__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})
