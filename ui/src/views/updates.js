// The update notices of the play view (launcher, engine, menu add-on). A placeholder until the
// notices land: the check runs at start-up and every four hours, and `showNewVersion` is here
// with its final name for the versions view.

// Asks whether a newer launcher, engine or menu add-on is out and says so.
function checkUpdate() {}

// Shows or hides the notice of a newer engine version from the release list held.
export function showNewVersion() {}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

// A launcher published while this one stays open is found by the timer.
export function startUp() {
  checkUpdate();
  setInterval(checkUpdate, 4 * 60 * 60 * 1000);
}

export const texts = {
  es: {
    "engUpd.btn": "Actualizar",
    "engUpd.keep": "Tus ajustes de F10 y la caché de shaders se conservan, y la versión actual queda instalada para volver atrás (botón «Jugar la anterior»).",
    "engUpd.reprep": "Esta versión cambia el traductor de shaders: su primer arranque los vuelve a preparar (unos minutos, solo la primera vez; después arranca como siempre).",
    "engUpd.launcher": "Esta versión necesita un launcher más nuevo: actualiza el launcher primero.",
    "ch.beta": "beta",
    "ch.test": "prueba",
    "ch.candidate": "candidata",
    "autoupd.now": "Hay un launcher nuevo {v}, se está actualizando…",
    "autoupd.fail": "No se pudo actualizar el launcher solo: ",
    "menuUpd.btn": "Actualizar menú",
    "menuUpd.done": "Morva Menu actualizado",
  },
  en: {
    "engUpd.btn": "Update",
    "engUpd.keep": "Your F10 settings and the shader cache are kept, and the current version stays installed to go back to (the “Play the previous one” button).",
    "engUpd.reprep": "This version changes the shader translator: its first start prepares the shaders again (a few minutes, first time only; after that it starts as usual).",
    "engUpd.launcher": "This version needs a newer launcher: update the launcher first.",
    "ch.beta": "beta",
    "ch.test": "test",
    "ch.candidate": "candidate",
    "autoupd.now": "There is a new launcher {v}, updating…",
    "autoupd.fail": "The launcher could not update itself: ",
    "menuUpd.btn": "Update menu",
    "menuUpd.done": "Morva Menu updated",
  },
};
