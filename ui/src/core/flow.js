// Page flags that keep the page's flows apart, shared by the views that start, prepare and
// install: a start runs (`starting`), a foreground preparation runs (`preparing`); and the raw
// text of the last problem, which the issue report offers (`repProblem`).
export const flow = {
  starting: false,
  preparing: false,
  repProblem: '',
};
