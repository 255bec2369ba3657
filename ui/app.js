'use strict';
// Placeholder page script: the page proper replaces it.
