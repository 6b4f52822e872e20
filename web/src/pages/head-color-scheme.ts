// A classic script at the top of every document's head: it runs before the
// first paint, so a document's first view (and its background) already has the
// system's colour scheme while the page module is still loading.

import { applySystemColorScheme } from './color-scheme';

applySystemColorScheme(document);
