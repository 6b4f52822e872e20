// The colour scheme at page start: the system's preference, read once, as the
// root element's `dark` class (set when it prefers dark, removed otherwise).

export function applySystemColorScheme(doc: Document): boolean {
  const prefersDark = doc.defaultView?.matchMedia('(prefers-color-scheme: dark)').matches ?? false;
  doc.documentElement.classList.toggle('dark', prefersDark);
  return prefersDark;
}
