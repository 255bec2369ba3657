// The streaming view (playing on the phone): a checklist of six steps, of which the first three
// are marked from what is in place, and the form that adds the game to the streaming host.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { byId, click } from '../core/dom.js';
import { errText, t } from '../core/texts.js';

// Set once the game was added; not stored, so a reload forgets it.
let mobileAdded = false;

function markStep(n, done) {
  const step = byId(`mstep-${n}`);
  if (step) step.classList.toggle('done', done);
}

async function loadMobile() {
  let answer;
  try {
    answer = await invoke('mobile_state');
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  markStep(1, answer.installed === true && answer.running === true);
  markStep(2, answer.vigem === true);
  markStep(3, mobileAdded);
}

async function addToSunshine() {
  const user = byId('m-user');
  const pass = byId('m-pass');
  try {
    await invoke('mobile_add', { user: user.value, pass: pass.value });
    mobileAdded = true;
    toast(t('m.added'), 'ok');
  } catch (e) {
    // The back end answers its three refusals as text keys; any other text has no key and
    // shows as it came.
    toast(t(String(e)), 'err');
  }
  pass.value = '';
  loadMobile();
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'mobile';

export function load() {
  loadMobile();
}

export function wire() {
  click('m-add', () => addToSunshine());
  click('m-refresh', () => loadMobile());
}

export const texts = {
  es: {
    "m.title": "Jugar en el móvil",
    "m.check": "Comprobar",
    "m.intro": "El juego sigue funcionando en este PC y tú lo ves y lo controlas desde el móvil. Se prepara una sola vez, siguiendo estos pasos. Los que ya están hechos se marcan en verde.",
    "m.sun.h": "Instala Sunshine en este PC",
    "m.sun.p": "Es gratis y envía la imagen al móvil. Al abrirlo la primera vez te pide crear un usuario y una contraseña: apúntalos, los usarás en el paso 3.",
    "m.sun.b": "Descargar Sunshine",
    "m.pad.h": "Instala el driver de mando",
    "m.pad.p": "Para que los botones del móvil lleguen al juego, Sunshine necesita un driver de mando: ViGEmBus (gratis) o el de Sunshine. Es un driver de Windows: lo instalas tú si quieres. Sin él se ve la imagen, pero el juego no recibe el mando.",
    "m.pad.b": "Cómo instalarlo",
    "m.add.h": "Añade el juego a Sunshine",
    "m.add.p": "Escribe el usuario y la contraseña de Sunshine y pulsa «Añadir». No se guardan en ningún sitio.",
    "m.add.b": "Añadir",
    "m.user": "Usuario de Sunshine",
    "m.pass": "Contraseña de Sunshine",
    "m.moon.h": "Instala Moonlight en el móvil",
    "m.moon.p": "Moonlight es gratis para Android e iPhone: es la app que recibe la imagen y manda los botones.",
    "m.moon.b": "Ver Moonlight",
    "m.pin.h": "Empareja el móvil",
    "m.pin.p": "Con el móvil en la misma wifi, abre Moonlight y toca tu PC: te dará un PIN de 4 cifras. Pulsa «Poner el PIN» y escríbelo en la pestaña «PIN» de la página de Sunshine (si el navegador avisa del certificado, es normal: es tu propio PC).",
    "m.pin.b": "Poner el PIN",
    "m.go.h": "Juega",
    "m.go.p": "En Moonlight toca «BY MORVA AMD PORT PC EDITION». El juego se abre solo en el PC, con la versión y los ajustes de «Jugar». Al cerrar el juego, la conexión se corta. Antes, juega una vez en el PC con esa versión para que prepare sus shaders.",
    "m.fps.h": "Fluidez",
    "m.fps.p": "En Moonlight elige 60 FPS y la resolución de tu móvil; con wifi de 5 GHz va mucho mejor.",
    "m.touch.h": "Controles",
    "m.touch.p": "Moonlight pone un mando táctil en pantalla; un mando Bluetooth conectado al móvil también sirve.",
    "m.away.h": "Fuera de casa",
    "m.away.p": "Fuera de tu wifi hace falta abrir puertos o una VPN; mira la ayuda de Sunshine.",
    "m.added": "Listo: «BY MORVA AMD PORT PC EDITION» ya está en Sunshine.",
    "mobile.badLogin": "Usuario o contraseña de Sunshine incorrectos.",
    "mobile.noLogin": "Escribe el usuario y la contraseña de Sunshine.",
    "mobile.notRunning": "Sunshine no está abierto en este PC (paso 1).",
  },
  en: {
    "m.title": "Play on your phone",
    "m.check": "Check",
    "m.intro": "The game keeps running on this PC while you see and control it from your phone. Set it up once with these steps; the ones already done turn green.",
    "m.sun.h": "Install Sunshine on this PC",
    "m.sun.p": "It is free and sends the picture to the phone. The first time you open it, it asks you to create a user name and password: note them down, step 3 needs them.",
    "m.sun.b": "Download Sunshine",
    "m.pad.h": "Install the gamepad driver",
    "m.pad.p": "For the phone’s buttons to reach the game, Sunshine needs a gamepad driver: ViGEmBus (free) or Sunshine’s own. It is a Windows driver, so installing it is your choice. Without it you see the picture, but the game gets no gamepad.",
    "m.pad.b": "How to install it",
    "m.add.h": "Add the game to Sunshine",
    "m.add.p": "Type your Sunshine user name and password and press “Add”. They are not saved anywhere.",
    "m.add.b": "Add",
    "m.user": "Sunshine user name",
    "m.pass": "Sunshine password",
    "m.moon.h": "Install Moonlight on your phone",
    "m.moon.p": "Moonlight is free for Android and iPhone: it is the app that gets the picture and sends the buttons.",
    "m.moon.b": "See Moonlight",
    "m.pin.h": "Pair your phone",
    "m.pin.p": "With the phone on the same Wi-Fi, open Moonlight and tap your PC: it shows a 4-digit PIN. Press “Enter the PIN” and type it in the “PIN” tab of Sunshine’s page (a certificate warning in the browser is normal: it is your own PC).",
    "m.pin.b": "Enter the PIN",
    "m.go.h": "Play",
    "m.go.p": "In Moonlight, tap “BY MORVA AMD PORT PC EDITION”. The game opens on the PC by itself, with the version and settings of “Play”. Closing the game ends the connection. Play that version once on the PC first, so it prepares its shaders.",
    "m.fps.h": "Smoothness",
    "m.fps.p": "In Moonlight choose 60 FPS and your phone's resolution; 5 GHz wifi works much better.",
    "m.touch.h": "Controls",
    "m.touch.p": "Moonlight puts a touch gamepad on the screen; a Bluetooth gamepad paired with the phone works too.",
    "m.away.h": "Away from home",
    "m.away.p": "Outside your wifi you need open ports or a VPN; see the Sunshine help.",
    "m.added": "Done: “BY MORVA AMD PORT PC EDITION” is now in Sunshine.",
    "mobile.badLogin": "Wrong Sunshine user name or password.",
    "mobile.noLogin": "Type your Sunshine user name and password.",
    "mobile.notRunning": "Sunshine is not open on this PC (step 1).",
  },
};
