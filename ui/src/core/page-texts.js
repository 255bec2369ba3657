// The page core's own texts (the sidebar, the general words every view uses, the start-up
// notices) and the known fragments of back-end errors that come before the views' own.
import { FORGE_HOST } from './forge.js';

export const texts = {
  es: {
    "nav.play": "Jugar",
    "nav.versions": "Versiones",
    "nav.settings": "Ajustes",
    "nav.news": "Noticias",
    "nav.pc": "Mi PC",
    "nav.perf": "Rendimiento",
    "nav.web": "Web del proyecto",
    "nav.saves": "Partidas",
    "nav.mobile": "Móvil",
    "nav.mods": "Mods",
    "nav.storage": "Almacenamiento",
    "pwsh.busy": "Descargando y verificando PowerShell 7…",
    "pwsh.retry": "PowerShell 7 · Reintentar",
    "pwsh.ready": "PowerShell 7 está listo.",
    "pwsh.error": "No se pudo instalar PowerShell 7. Pulsa Reintentar. ",
    "defaults.given": "Nuevo ajuste por defecto: imagen Series S + FSR (o la tuya con FSR) y generación de fotogramas 2X. Puedes cambiarlo cuando quieras.",
    "token.refused": "Esta página no puede hablar con el launcher: ábrela desde la dirección que el launcher muestra al arrancar.",
    "web.moved": "Desde el launcher 2.0.0 las versiones, los componentes y las actualizaciones del launcher se descargan de la web del proyecto (" + FORGE_HOST + "). Tus versiones instaladas y tus ajustes siguen igual.",
    "rtPreparing": "Ray tracing: primero se preparan sus shaders (puede tardar unos minutos), luego arranca el juego.",
    "loading": "Cargando…",
    "pick": "Elegir…",
    "findTables": "Buscar",
    "off": "Apagada",
    "updateNow": "Actualizar ahora",
    "updating": "Descargando el launcher…",
    "reset": "Poner lo recomendado",
    "install": "Instalar",
    "installed": "Instalada",
    "remove": "Quitar",
    "notes": "Notas de la versión",
    "beta": "BETA",
    "release": "RELEASE",
    "noZip": "Sin paquete verificable",
    "downloading": "Descargando",
    "extracting": "Comprobando y descomprimiendo",
    "noVersion": "Instala una versión en «Versiones»",
    "started": "Arrancando el juego… se abre su consola.",
    "saved": "Guardado",
    "updateAvail": "Hay un launcher nuevo: ",
    "openReleases": "Abrir descargas",
    "removeAsk": "¿Quitar esta versión instalada?",
    "netErr": "No se pudo contactar con la web del proyecto: ",
    "none": "No hay versiones en esta lista.",
    "latest": "MÁS RECIENTE",
    "newVersion": "Versión nueva: ",
    "installNew": "Instalar la nueva",
    "close": "Cerrar",
    "yes": "Sí",
    "no": "No",
    "unknown": "No se sabe",
    "rollback": "↩ Jugar la anterior: ",
    "copied": "Copiado",
    "engUpd": "Hay un motor nuevo: ",
    "menuUpd": "Hay un Morva Menu nuevo: ",
  },
  en: {
    "nav.play": "Play",
    "nav.versions": "Versions",
    "nav.settings": "Settings",
    "nav.news": "News",
    "nav.pc": "My PC",
    "nav.perf": "Performance",
    "nav.web": "Project web",
    "nav.saves": "Saved games",
    "nav.mobile": "Phone",
    "nav.mods": "Mods",
    "nav.storage": "Storage",
    "pwsh.busy": "Downloading and verifying PowerShell 7…",
    "pwsh.retry": "PowerShell 7 · Retry",
    "pwsh.ready": "PowerShell 7 is ready.",
    "pwsh.error": "Could not install PowerShell 7. Click Retry. ",
    "defaults.given": "New default: Series S + FSR picture (or your own FSR picture) and 2X frame generation. You can change it whenever you like.",
    "token.refused": "This page cannot reach the launcher: open it from the address the launcher prints when it starts.",
    "web.moved": "Since launcher 2.0.0, versions, components and launcher updates are downloaded from the project web (" + FORGE_HOST + "). Your installed versions and settings stay as they were.",
    "rtPreparing": "Ray tracing: its shaders are prepared first (this can take a few minutes), then the game starts.",
    "loading": "Loading…",
    "pick": "Choose…",
    "findTables": "Find",
    "off": "Off",
    "updateNow": "Update now",
    "updating": "Downloading the launcher…",
    "reset": "Set the recommended",
    "install": "Install",
    "installed": "Installed",
    "remove": "Remove",
    "notes": "Release notes",
    "beta": "BETA",
    "release": "RELEASE",
    "noZip": "No verifiable package",
    "downloading": "Downloading",
    "extracting": "Checking and extracting",
    "noVersion": "Install a version in \"Versions\"",
    "started": "Starting the game… its console opens.",
    "saved": "Saved",
    "updateAvail": "A new launcher is available: ",
    "openReleases": "Open downloads",
    "removeAsk": "Remove this installed version?",
    "netErr": "Could not reach the project web: ",
    "none": "No versions in this list.",
    "latest": "LATEST",
    "newVersion": "New version: ",
    "installNew": "Install the new one",
    "close": "Close",
    "yes": "Yes",
    "no": "No",
    "unknown": "Unknown",
    "rollback": "↩ Play the previous one: ",
    "copied": "Copied",
    "engUpd": "A new engine is available: ",
    "menuUpd": "A newer Morva Menu is available: ",
  },
};

// Known English fragments of back-end errors with their Spanish text, applied in this order.
export const errors = [
  [
    'no saved game of this game was found there (folders named SARC0001~... and so on)',
    'ahí no hay partidas de este juego (carpetas llamadas SARC0001~… y similares)'
  ],
  [
    'that is too big to be a saved game of this game: nothing was imported',
    'es demasiado grande para ser una partida de este juego: no se importó nada'
  ],
  [
    'the zip holds a name that leaves its folder: nothing was imported',
    'el zip tiene una ruta que sale de su carpeta: no se importó nada'
  ],
  ['the zip holds a link: nothing was imported', 'el zip tiene un enlace: no se importó nada'],
  [
    'the saved game holds a link: nothing was imported',
    'la partida tiene un enlace: no se importó nada'
  ],
  ['the zip is damaged: nothing was imported', 'el zip está dañado: no se importó nada'],
  [
    'the zip holds a folder and a file of the same name: nothing was imported',
    'el zip tiene una carpeta y un archivo con el mismo nombre: no se importó nada'
  ],
  [
    'the zip holds two entries of the same name: nothing was imported',
    'el zip tiene dos entradas con el mismo nombre: no se importó nada'
  ],
  [
    'the disk is full (free some space and try again)',
    'el disco está lleno (libera espacio y vuelve a probar)'
  ],
  [
    'there is not enough free disk space to restore that backup: nothing was changed',
    'no hay espacio libre suficiente en el disco para restaurar esa copia: no se cambió nada'
  ],
  ['not a zip file the launcher can read', 'no es un zip que el launcher pueda leer'],
  [
    'choose a folder outside the launcher\'s copies',
    'elige una carpeta fuera de las copias del launcher'
  ],
  ['choose a folder or a .zip file', 'elige una carpeta o un archivo .zip'],
  ['that file or folder is not there', 'ese archivo o carpeta no existe'],
  ['not a plain file', 'no es un archivo normal'],
  ['the import failed, nothing was changed', 'la importación falló, no se cambió nada'],
  [
    'a DLL is missing: install Microsoft Visual C++ 2015-2022 x64 and try again',
    'falta una DLL: instala Microsoft Visual C++ 2015-2022 x64 y vuelve a probar'
  ],
  [
    'a system DLL is too old: update Windows and the graphics driver',
    'una DLL del sistema es antigua: actualiza Windows y el driver de la gráfica'
  ],
  [
    'this processor does not have an instruction this version uses: choose a build for your processor',
    'tu procesador no tiene una instrucción que usa esta versión: hace falta una compilada para él'
  ],
  [
    'the preparation crashed (often the graphics driver): update the driver and try again',
    'la preparación se cerró de golpe (a menudo es el driver de la gráfica): actualízalo y vuelve a probar'
  ],
  [
    'the shader cache folder is a link or a file: nothing was recorded',
    'la carpeta de caché de shaders es un enlace o un archivo: no se registró nada'
  ],
  [
    'Windows ran out of memory: close other programs or enlarge the page file',
    'Windows se quedó sin memoria: cierra programas o amplía el archivo de paginación'
  ],
  [
    'the preparation stopped itself after an internal error',
    'la preparación se paró por un error interno'
  ],
  [
    'the preparation reported an error: its log says which',
    'la preparación dio un error: su registro dice cuál'
  ],
  ['the preparation failed', 'la preparación falló'],
  ['What was finished is kept.', 'Lo ya hecho se conserva.'],
  ['close the game before preparing', 'cierra el juego antes de preparar'],
  [
    'close the game before changing the saved games',
    'cierra el juego antes de cambiar las partidas'
  ],
  [
    'another launcher is changing the saved games: try again once it has finished',
    'otro launcher está cambiando las partidas: vuelve a probar cuando termine'
  ],
  ['there are no saved games yet', 'todavía no hay partidas guardadas'],
  ['the name of the copy is not valid', 'el nombre de la copia no es válido'],
  ['the copy failed, nothing was changed', 'la copia falló, no se cambió nada'],
  [
    'the automatic copy of the saves could not be kept: nothing was changed',
    'no se pudo conservar la copia automática de las partidas: no se cambió nada'
  ],
  ['close the game first', 'cierra antes el juego y la preparación'],
  [
    'close the game (or wait for the preparation) before installing or removing a version',
    'cierra el juego primero (o espera a que acabe la preparación) antes de instalar o quitar una versión'
  ],
  ['the game folder does not exist', 'esa carpeta del juego no existe'],
  [
    'the folder\'s path holds a control character: nothing was changed',
    'la ruta de la carpeta tiene un carácter de control: no se cambió nada'
  ],
  [
    'the folder\'s path holds a character that is not valid Unicode: nothing was changed',
    'la ruta de la carpeta tiene un carácter que no es Unicode válido: no se cambió nada'
  ],
  [
    ' cannot be downloaded yet: this launcher does not carry the SHA-256 digests of its files',
    ' no se puede descargar todavía: este launcher no lleva los SHA-256 de sus archivos'
  ],
  [
    'this version takes these settings only in the game\'s F1 menu',
    'esta versión solo toma estos ajustes en el menú del propio juego (F1)'
  ],
  [
    'the game is already running', 'el juego ya está abierto: ciérralo antes de arrancarlo otra vez'
  ],
  ['no newer launcher', 'no hay un launcher más nuevo'],
  [
    'is not NVIDIA\'s expected file (size or SHA-256): nothing was installed',
    'no es el archivo esperado de NVIDIA (tamaño o SHA-256): no se instaló nada'
  ],
  ['unexpected download address', 'dirección de descarga inesperada: no se descargó nada'],
  ['this version has no nv-profile', 'esta versión no trae nv-profile'],
  ['nv-profile ended with code ', 'nv-profile terminó con el código '],
  ['invalid graphics card', 'gráfica no válida'],
  [
    'the download does not match the project web\'s SHA-256: nothing was changed',
    'la descarga no coincide con el SHA-256 de la web del proyecto: no se cambió nada'
  ],
  ['unexpected download', 'la descarga no es la esperada: no se cambió nada'],
];
