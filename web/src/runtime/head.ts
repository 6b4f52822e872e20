// The document head that components ask for.

import type { Head } from './component';

export function applyHead(doc: Document, heads: readonly Head[]): void {
  let title: string | undefined;
  for (const head of heads) title = head.title ?? title;
  if (title !== undefined && doc.title !== title) doc.title = title;
}
