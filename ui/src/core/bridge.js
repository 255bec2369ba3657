// The page reaches the back end, its window and the native dialogs only through the bridge the
// host injects (window.__LAUNCHER__) before this script runs; the page never knows which host.

export const T = globalThis.__LAUNCHER__;

export function invoke(name, args) {
  return args === undefined ? T.invoke(name) : T.invoke(name, args);
}

// What a browser host answers every call of a page opened without its token, or with the token
// of an earlier start.
export function tokenRefused(e) {
  return String(e) === 'missing or wrong launcher token';
}

// Calls whose answer nobody waits for: a failure is not shown.
export function quiet(promise) {
  if (promise && typeof promise.catch === 'function') promise.catch(() => {});
}

// Event listening is registered once while the script loads and never removed.
export function on(event, handler) {
  try {
    quiet(T.listen(event, handler));
  } catch (e) { /* a host without events leaves the page working without them */ }
}
