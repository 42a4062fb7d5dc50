// Runs the notification and dialog shims in a bare script context with a stub bridge:
//   node --test tests/scripts/
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("../../src/scripts/service_shims.js", import.meta.url), "utf8");

// A window whose bridge records every call and answers as the program's does for a command no
// group grants.
function load({ bridge = true } = {}) {
  const calls = [];
  const window = {};
  window.window = window;
  window.EventTarget = EventTarget;
  window.Promise = Promise;
  window.TypeError = TypeError;
  window.Error = Error;
  window.Object = Object;
  window.String = String;
  if (bridge) {
    window.__DESKTOP_IPC__ = {
      invoke(command, args) {
        // Copied into this realm, so that deep comparisons see plain objects.
        calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
        return Promise.reject(`Command ${command} not allowed by ACL`);
      },
    };
  }
  vm.runInNewContext(SOURCE, window);
  return { window, calls };
}

test("a notification reports permission granted and sends an ungranted call", async () => {
  const { window, calls } = load();
  assert.equal(window.Notification.permission, "granted");
  assert.equal(await window.Notification.requestPermission(), "granted");
  let answered;
  window.Notification.requestPermission((p) => { answered = p; });
  assert.equal(answered, "granted");
  const n = new window.Notification("Hi", { body: "there", tag: "t" });
  assert.equal(n.title, "Hi");
  assert.equal(n.body, "there");
  assert.equal(typeof n.addEventListener, "function");
  n.close();
  assert.deepEqual(calls.map((c) => c.command), ["notification_show"]);
  assert.equal(calls[0].args.title, "Hi");
  assert.equal(calls[0].args.body, "there");
  // The refusal is swallowed: nothing is left unhandled.
  await new Promise((resolve) => setImmediate(resolve));
  assert.throws(() => new window.Notification(), TypeError);
});

test("alert shows nothing and returns at once", async () => {
  const { window, calls } = load();
  assert.equal(window.alert("careful"), undefined);
  assert.equal(window.alert(), undefined);
  assert.deepEqual(calls, [
    { command: "dialog_message", args: { message: "careful" } },
    { command: "dialog_message", args: { message: "" } },
  ]);
  await new Promise((resolve) => setImmediate(resolve));
});

test("confirm yields the rejected promise of its refused call", async () => {
  const { window, calls } = load();
  const answer = window.confirm("sure?");
  assert.ok(answer instanceof Promise);
  await assert.rejects(answer, (reason) => reason === "Command dialog_confirm not allowed by ACL");
  assert.deepEqual(calls, [{ command: "dialog_confirm", args: { message: "sure?" } }]);
});

test("without the bridge every call fails quietly, and confirm rejects", async () => {
  const { window } = load({ bridge: false });
  new window.Notification("x");
  window.alert("x");
  await assert.rejects(window.confirm("x"), /ipc unavailable/);
});

test("the bridge is looked up at call time", async () => {
  const { window } = load({ bridge: false });
  const calls = [];
  window.__DESKTOP_IPC__ = { invoke(command) { calls.push(command); return Promise.reject("no"); } };
  window.alert("late");
  assert.deepEqual(calls, ["dialog_message"]);
});
