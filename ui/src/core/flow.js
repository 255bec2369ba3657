// Page flags that keep the page's flows apart, shared by the views that start, prepare and
// install: a start runs (`starting`), a foreground preparation runs (`preparing`), the version
// tags being installed (`installing`); and the raw text of the last problem, which the issue
// report offers (`repProblem`).
import { shellTask, state } from './state.js';

export const flow = {
  starting: false,
  preparing: false,
  installing: new Set(),
  repProblem: '',
};

// Whether a start may begin now: none is under way, no preparation runs, the game folder is
// right, PowerShell 7 is not being installed and a version is installed.
export function startReady() {
  if (!state) return false;
  const none = !Array.isArray(state.installed) || state.installed.length === 0;
  return !(flow.preparing || flow.starting || state.game_ok !== true || !!shellTask || none);
}
