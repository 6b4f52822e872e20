// Builds the three pages into one folder that the executable embeds:
//
//   index.html, updates.html, about.html
//   assets/<name>-<hash>.js    page modules and the chunks they share
//   assets/head-color-scheme-<hash>.js
//                              the classic script that sets the colour scheme
//                              before the first paint
//   assets/app-<hash>.css      the one stylesheet
//   assets/<font>-<hash>.woff2 the Inter file the stylesheet refers to (preloaded)
//
// A page with a first view (the workspace) has it in its document: the view's
// own code renders it to HTML here, in Node, and the page module takes the
// elements over when it starts.
//
// Usage: node build.mjs [--outdir DIR]   (default: dist beside this file)
//        node build.mjs --serve          (127.0.0.1:1420, rebuilt on change)

import * as esbuild from 'esbuild';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const webDir = path.dirname(fileURLToPath(import.meta.url));
const ASSETS = 'assets';
const DEV_HOST = '127.0.0.1';
const DEV_PORT = 1420;

/**
 * The three documents: file name, title, the entry point of its page module and,
 * for a page drawn into its document at build time, the module of its first view.
 */
const PAGES = [
  {
    file: 'index.html',
    title: 'Korvel Workspace',
    entry: 'workspace',
    source: 'src/pages/workspace/main.ts',
    firstView: 'src/pages/workspace/first-view.ts',
  },
  { file: 'updates.html', title: 'Check for Updates', entry: 'updates', source: 'src/pages/updates/main.ts' },
  { file: 'about.html', title: 'About', entry: 'about', source: 'src/pages/about/main.ts' },
];
const STYLESHEET = { entry: 'app', source: 'src/styles/app.css' };
const HEAD_SCRIPT = 'src/pages/head-color-scheme.ts';

/** @param {string} text */
function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/**
 * The output of `entry` and every module it imports statically, directly or
 * through another chunk, in a stable order.
 * @param {esbuild.Metafile} metafile
 * @param {string} entry
 */
function pageModules(metafile, entry) {
  const source = PAGES.find((page) => page.entry === entry)?.source;
  const main = Object.entries(metafile.outputs).find(([, output]) => output.entryPoint === source)?.[0];
  if (main === undefined) throw new Error(`No output for the page ${entry}`);
  /** @type {string[]} */
  const preloads = [];
  const visit = (/** @type {string} */ file) => {
    for (const imported of metafile.outputs[file].imports) {
      if (imported.kind !== 'import-statement' || preloads.includes(imported.path)) continue;
      preloads.push(imported.path);
      visit(imported.path);
    }
  };
  visit(main);
  return { main, preloads: preloads.sort() };
}

/**
 * The head script, bundled as a classic script under a content-hashed name.
 * @param {string} outdir
 * @returns {Promise<esbuild.OutputFile>}
 */
async function headScript(outdir) {
  const result = await esbuild.build({
    ...common(outdir),
    entryPoints: [HEAD_SCRIPT],
    format: 'iife',
    platform: 'browser',
    target: ['es2022', 'safari16'],
    write: false,
  });
  return result.outputFiles[0];
}

/**
 * The HTML of each page's first view, by document file name: the view's module
 * is bundled for Node and run here.
 * @param {string} outdir
 * @returns {Promise<Map<string, string>>}
 */
async function firstViews(outdir) {
  /** @type {Map<string, string>} */
  const views = new Map();
  for (const page of PAGES) {
    if (page.firstView === undefined) continue;
    const result = await esbuild.build({
      ...common(outdir),
      entryPoints: [page.firstView],
      format: 'esm',
      platform: 'node',
      target: 'node18',
      minify: false,
      write: false,
    });
    const code = Buffer.from(result.outputFiles[0].contents).toString('base64');
    const module = await import(`data:text/javascript;base64,${code}`);
    views.set(page.file, module.firstViewHtml());
  }
  return views;
}

/**
 * @param {esbuild.Metafile} metafile
 * @param {string} outdir
 * @param {string} headScriptPath
 * @param {Map<string, string>} views
 */
function documents(metafile, outdir, headScriptPath, views) {
  const url = (/** @type {string} */ file) => '/' + path.relative(outdir, path.resolve(webDir, file)).split(path.sep).join('/');
  const outputs = Object.entries(metafile.outputs);
  const stylesheet = outputs.find(([, output]) => output.entryPoint === STYLESHEET.source)?.[0];
  if (stylesheet === undefined) throw new Error('No output for the stylesheet');
  const fonts = outputs.map(([file]) => file).filter((file) => file.endsWith('.woff2'));
  return PAGES.map((page) => {
    const { main, preloads } = pageModules(metafile, page.entry);
    const lines = [
      '<!doctype html>',
      '<html lang="en">',
      '  <head>',
      '    <meta charset="UTF-8" />',
      '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      `    <title>${escapeHtml(page.title)}</title>`,
      `    <script src="${url(headScriptPath)}"></script>`,
      `    <link rel="stylesheet" href="${url(stylesheet)}" />`,
      ...fonts.map((file) => `    <link rel="preload" href="${url(file)}" as="font" type="font/woff2" crossorigin />`),
      ...preloads.map((file) => `    <link rel="modulepreload" href="${url(file)}" />`),
      `    <script type="module" src="${url(main)}"></script>`,
      '  </head>',
      '  <body>',
      `    <div id="app">${views.get(page.file) ?? ''}</div>`,
      '  </body>',
      '</html>',
      '',
    ];
    return { file: page.file, text: lines.join('\n') };
  });
}

/**
 * Replaces the folder's content with the outputs of this build and the three documents.
 * @param {string} outdir
 * @returns {esbuild.Plugin}
 */
function writePages(outdir) {
  return {
    name: 'write-pages',
    setup(build) {
      build.onEnd(async (result) => {
        if (result.errors.length > 0 || result.metafile === undefined || result.outputFiles === undefined) return;
        const head = await headScript(outdir);
        const docs = documents(result.metafile, outdir, path.relative(webDir, head.path), await firstViews(outdir));
        await rm(outdir, { recursive: true, force: true });
        await mkdir(path.join(outdir, ASSETS), { recursive: true });
        for (const output of [...result.outputFiles, head]) await writeFile(output.path, output.contents);
        for (const doc of docs) await writeFile(path.join(outdir, doc.file), doc.text);
      });
    },
  };
}

/**
 * @param {string} outdir
 * @returns {esbuild.BuildOptions}
 */
function options(outdir) {
  return {
    ...common(outdir),
    entryPoints: [...PAGES, STYLESHEET].map(({ entry, source }) => ({ in: source, out: entry })),
    splitting: true,
    format: 'esm',
    target: ['es2022', 'safari16'],
    platform: 'browser',
    chunkNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    publicPath: `/${ASSETS}/`,
    loader: { '.woff2': 'file' },
    metafile: true,
    write: false,
    plugins: [writePages(outdir)],
  };
}

/**
 * What every bundle of this build shares.
 * @param {string} outdir
 * @returns {esbuild.BuildOptions}
 */
function common(outdir) {
  return {
    absWorkingDir: webDir,
    outdir: path.join(outdir, ASSETS),
    bundle: true,
    minify: true,
    charset: 'ascii',
    legalComments: 'none',
    entryNames: '[name]-[hash]',
    logLevel: 'warning',
  };
}

const { values } = parseArgs({
  options: {
    outdir: { type: 'string', default: path.join(webDir, 'dist') },
    serve: { type: 'boolean', default: false },
  },
});
const outdir = path.resolve(values.outdir ?? path.join(webDir, 'dist'));

if (values.serve) {
  const context = await esbuild.context(options(outdir));
  await context.watch();
  await context.serve({ host: DEV_HOST, port: DEV_PORT, servedir: outdir });
  console.log(`Serving the pages on http://${DEV_HOST}:${DEV_PORT}/`);
} else {
  const result = await esbuild.build(options(outdir));
  if (result.errors.length > 0) process.exit(1);
}
