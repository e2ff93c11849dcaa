// Takes the README's picture of the extension at work: Chromium in a window on a private Xvfb
// display, an agent (the MCP SDK client) filling the test site's form through the host, and the
// whole screen grabbed with xwd, so the tab strip with the session's group shows beside the page
// and its visible cursor. Needs Xvfb and xwd (apt: xvfb, x11-apps).
// Run after building `linux`: node tests/site/screenshot.mjs [OUT.png] (default docs/extension-at-work.png)
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { killLeftovers, trackChild } from '../fakes/fake-extension.mjs';
import { removeHomes } from '../support/setup-runner.mjs';
import { startBrowser } from './browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = path.resolve(process.argv[2] ?? path.join(root, 'docs', 'extension-at-work.png'));
const SCREEN = { width: 1100, height: 720 };

// An XWD dump of a 24/32-bit TrueColor screen as RGB rows.
function xwdToRgb(xwd) {
  const be = xwd.readUInt32BE(4) === 7;
  const u32 = (at) => (be ? xwd.readUInt32BE(at) : xwd.readUInt32LE(at));
  const headerSize = u32(0);
  const [width, height] = [u32(16), u32(20)];
  const byteOrder = u32(28);
  const bitsPerPixel = u32(44);
  const bytesPerLine = u32(48);
  const colours = u32(76);
  if (bitsPerPixel !== 32) throw new Error(`xwd: ${bitsPerPixel} bits per pixel`);
  const pixels = headerSize + colours * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = pixels + y * bytesPerLine + x * 4;
      const value = byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
      const to = (y * width + x) * 3;
      rgb[to] = (value >> 16) & 255;
      rgb[to + 1] = (value >> 8) & 255;
      rgb[to + 2] = value & 255;
    }
  }
  return { width, height, rgb };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function png({ width, height, rgb }) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y += 1) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

async function main() {
  let number = 90;
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number += 1;
  const display = `:${number}`;
  const xvfb = trackChild(spawn('Xvfb', [display, '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'], { stdio: 'ignore' }));
  let browser;
  try {
    for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${number}`); i += 1) await new Promise((r) => setTimeout(r, 50));
    browser = await startBrowser({ display, window: SCREEN });
    const { site } = browser;
    const opened = await browser.call('open_tab', { url: site.url('/form.html') });
    const tab = /^Tab (\S+)/.exec(opened.text)[1];
    const uid = (text, role, name) => new RegExp(`\\[([A-Za-z0-9_-]+)\\] (?:${role}) "${name}"`).exec(text)[1];
    const outline = (await browser.call('snapshot', { tab })).text;
    await browser.call('fill', { tab, uid: uid(outline, 'textbox', 'Your name'), value: 'Ada Lovelace' });
    await browser.call('fill', { tab, uid: uid(outline, 'textbox', 'Email'), value: 'ada@example.com' });
    await browser.call('click', { tab, uid: uid(outline, 'checkbox', 'I accept the terms') });
    await browser.call('hover', { tab, uid: uid(outline, 'checkbox', 'I accept the terms') });
    const grabbed = spawnSync('xwd', ['-root', '-silent', '-display', display], { maxBuffer: 64 << 20 });
    if (grabbed.status !== 0) throw new Error(`xwd failed: ${grabbed.stderr}`);
    writeFileSync(out, png(xwdToRgb(grabbed.stdout)));
    console.log(`wrote ${out}`);
  } finally {
    await browser?.stop();
    xvfb.kill();
    killLeftovers();
    removeHomes();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
