// The workspace's first view as HTML, for its document: the page shows it
// before its script has run, and the script takes it over (see
// runtime/adopt.ts). The build runs this module in Node. The view is the same
// in either colour scheme; the root element's class and the stylesheet decide
// how it looks.

import { toHtml } from '../../runtime/html';
import { initialView } from '../../runtime/program';
import { Korvel } from './Korvel';

export function firstViewHtml(): string {
  return toHtml(initialView(Korvel, { prefersDark: false }));
}
