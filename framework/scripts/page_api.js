// The page API: `window.__SHELL__`, put into the top frame of every page of the
// application's windows before any script of the page runs.
//
//   __SHELL__.core.invoke(cmd, args)               -> Promise of the command's answer
//   __SHELL__.event.listen(event, handler)         -> Promise of a function that unlistens
//   __SHELL__.event.unlisten(event, id)            -> Promise
//   __SHELL__.event.emit(event, payload)           -> Promise
//   __SHELL__.event.emit_to(label, event, payload) -> Promise
//
// `args` is an object of named arguments, or raw bytes as an ArrayBuffer or a typed array.
// A call resolves with the command's JSON answer or rejects with one text.
//
// Every call travels as one message over the shell's script message handler and carries the
// process's channel key. The key lives only in this closure: it is on no global, frames of
// other origins cannot reach this realm, and the shell drops every message without the key
// unanswered. The shell fills in the two values marked with "@".
(function () {
  'use strict';
  if (window.top !== window) return;
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@HANDLER@];
  if (!channel || typeof channel.postMessage !== 'function') return;

  var KEY = @KEY@;

  // Taken now, before a script of the page can replace them.
  var post = Function.prototype.bind.call(channel.postMessage, channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var ObjectPrototype = Object.prototype;
  var getPrototypeOf = Object.getPrototypeOf;
  var ownKeys = Object.keys;
  var createObject = Object.create;
  var ownProperty = Object.getOwnPropertyDescriptor;
  var isFiniteNumber = Number.isFinite;
  var PromiseCtor = Promise;
  var then = Promise.prototype.then;
  var ArrayBufferCtor = ArrayBuffer;
  var isView = ArrayBuffer.isView;
  var Uint8ArrayCtor = Uint8Array;
  var subarray = Uint8Array.prototype.subarray;
  var fromCharCode = String.fromCharCode;
  var apply = Function.prototype.apply;
  var base64 = Function.prototype.bind.call(window.btoa, window);
  var hasOwn = Object.prototype.hasOwnProperty;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var test = RegExp.prototype.test;
  var MapCtor = Map;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype['delete'];
  var reportError = Function.prototype.bind.call(console.error, console);

  var EVENT_NAME = /^[A-Za-z0-9\-\/:_]+$/;

  function text(e) {
    return String(e && e.message !== undefined ? e.message : e);
  }

  function bytesOf(value) {
    return value instanceof ArrayBufferCtor
      ? new Uint8ArrayCtor(value)
      : new Uint8ArrayCtor(value.buffer, value.byteOffset, value.byteLength);
  }

  function toBase64(bytes) {
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      binary += apply.call(fromCharCode, null, subarray.call(bytes, i, i + 0x8000));
    return base64(binary);
  }

  // Plain arguments, a literal object of strings, finite numbers, booleans and nulls as pages
  // mostly make them, are sent as they are when their strings are long: JSON would make the
  // same object of them, and the shell reads an object member by member many times faster
  // than it parses a long text (an installer chunk is a mebibyte of base64 and more). Short
  // ones go as JSON text, which the shell reads with the rest of a short message in one step.
  // Anything else goes as JSON text, and so do names with a control character or a surrogate
  // and strings with a lone surrogate, for the shell's parser to judge, and a member named
  // "__proto__", which the way across would take for the object's prototype.
  var PLAIN_CHARS = 4096;
  var ODD_NAME = /[\u0000-\u001f\ud800-\udfff]/;
  var SURROGATE = /[\ud800-\udfff]/;
  var isWellFormed = String.prototype.isWellFormed;

  function wellFormed(s) {
    // The engine answers at once for a string of one-byte characters, where a search would
    // read all of it.
    return typeof isWellFormed === 'function' ? isWellFormed.call(s) : !test.call(SURROGATE, s);
  }

  // Long plain arguments as a fresh object of the values checked, or false (short ones go
  // as JSON text, which the shell reads in one step). What is sent is
  // this copy, never the page's own object: a Proxy passes every check here, but the engine
  // cannot send one and would never settle the call; the copy also cannot change after the
  // checks. It has no prototype, so that filling it runs no setter a page put on
  // Object.prototype.
  function plainArgs(args) {
    if (typeof args !== 'object' || args === null || getPrototypeOf(args) !== ObjectPrototype) return false;
    if (args.toJSON !== undefined) return false;
    var names = ownKeys(args);
    // No arguments at all, the most common call, need no copy: they go as "{}".
    if (names.length === 0) return false;
    var copy = createObject(null);
    var chars = 0;
    for (var i = 0; i < names.length; i++) {
      if (names[i] === '__proto__' || test.call(ODD_NAME, names[i])) return false;
      var d = ownProperty(args, names[i]);
      // A getter goes the way of JSON, which runs it once.
      if (!d || !hasOwn.call(d, 'value')) return false;
      var v = d.value;
      var type = typeof v;
      if (type === 'string') {
        if (!wellFormed(v)) return false;
        chars += v.length;
      } else if (type === 'number') {
        if (!isFiniteNumber(v)) return false;
      } else if (type !== 'boolean' && v !== null) {
        return false;
      }
      copy[names[i]] = v;
    }
    return chars >= PLAIN_CHARS ? copy : false;
  }

  // The JSON text of the arguments' JSON text; "{}", the arguments of most calls, is one text.
  function quoted(json) {
    return json === '{}' ? '"{}"' : stringify(json);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof cmd !== 'string') {
        reject('the command name must be a string');
        return;
      }
      var bytes, json, plain;
      try {
        var kind = typeof args;
        // JSON would make null of them, and the command would be called with arguments that
        // the page never meant.
        if (kind === 'function' || kind === 'symbol') throw 'a ' + kind + ' is no value that can be sent';
        if (args instanceof ArrayBufferCtor || isView(args)) {
          bytes = toBase64(bytesOf(args));
        } else if ((plain = plainArgs(args)) === false) {
          plain = undefined;
          json = stringify(args === undefined || args === null ? {} : args);
          if (typeof json !== 'string') json = 'null';
        }
      } catch (e) {
        reject('the arguments of ' + cmd + ' cannot be sent: ' + text(e));
        return;
      }
      // Made whole as literals: assigning a member to an existing object would run any
      // setter a page put on Object.prototype, with the key in reach. A short call goes as the
      // JSON text of the same object, which the shell reads in one step; its parts are strings,
      // whose JSON text no page script can see being made. A name with a lone surrogate, which
      // no JSON reader takes, goes as an object.
      var message = bytes !== undefined                ? {key: KEY, cmd: cmd, bytes: bytes} :
          plain !== undefined                          ? {key: KEY, cmd: cmd, plain: plain} :
          json.length < PLAIN_CHARS && wellFormed(cmd) ? '{"key":"' + KEY +
              '","cmd":' + stringify(cmd) + ',"args":' + quoted(json) + '}' :
                                                         {key: KEY, cmd: cmd, args: json};
      var sent;
      try {
        sent = post(message);
      } catch (e) {
        reject(text(e));
        return;
      }
      then.call(sent, function (reply) {
        // A message the shell dropped has no answer: the call stays pending.
        if (typeof reply !== 'string') return;
        // Most commands answer nothing, always in this one text.
        if (reply === '{"ok":null}') {
          resolve(null);
          return;
        }
        var answer;
        try {
          answer = parse(reply);
        } catch (e) {
          return;
        }
        if (answer && hasOwn.call(answer, 'ok')) resolve(answer.ok);
        else if (answer && hasOwn.call(answer, 'err')) reject(answer.err);
      }, function (e) {
        reject(text(e));
      });
    });
  }

  // This page's event handlers, by id; the shell knows which ids listen for which event.
  var listeners = new MapCtor();
  var nextId = 1;

  function validName(event) {
    return typeof event === 'string' && test.call(EVENT_NAME, event);
  }

  function unlisten(event, id) {
    mapDelete.call(listeners, id);
    return invoke('plugin:event|unlisten', { event: event, id: id });
  }

  function listen(event, handler) {
    return new PromiseCtor(function (resolve, reject) {
      if (!validName(event)) {
        reject('invalid event name: use ASCII letters, digits, "-", "/", ":" and "_"');
        return;
      }
      if (typeof handler !== 'function') {
        reject('the event handler must be a function');
        return;
      }
      var id = nextId++;
      mapSet.call(listeners, id, { event: event, handler: handler });
      then.call(invoke('plugin:event|listen', { event: event, handler: id }), function () {
        resolve(function () {
          return unlisten(event, id);
        });
      }, function (e) {
        mapDelete.call(listeners, id);
        reject(e);
      });
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: target,
      event: event,
      payload: payload === undefined ? null : payload
    });
  }

  // The shell delivers an event here, with the ids of this page's handlers for it.
  function deliver(event, ids, payload) {
    for (var i = 0; i < ids.length; i++) {
      var entry = mapGet.call(listeners, ids[i]);
      if (!entry || entry.event !== event) continue;
      try {
        entry.handler({ event: event, id: ids[i], payload: payload });
      } catch (e) {
        reportError(e);
      }
    }
  }

  var api = freeze({
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, unlisten: unlisten, emit: emit, emit_to: emitTo })
  });
  defineProperty(window, '__SHELL__', { value: api, enumerable: false, configurable: false, writable: false });
  defineProperty(window, '__SHELL_EVENT__', { value: deliver, enumerable: false, configurable: false, writable: false });
})();
