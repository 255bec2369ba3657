// Packs PNG images into one Windows icon file, each image stored as PNG at its own size.
// Usage: node make_icon.mjs OUT.ico IMAGE.png...
import { readFileSync, writeFileSync } from 'node:fs';

const [out, ...inputs] = process.argv.slice(2);
if (!out || inputs.length === 0) {
  console.error('usage: make_icon.mjs OUT.ico IMAGE.png...');
  process.exit(2);
}
const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const images = inputs.map((file) => {
  const bytes = readFileSync(file);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(signature)) {
    throw new Error(`${file} is not a PNG file`);
  }
  // The first chunk is IHDR: width and height follow its length and type.
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20);
  if (width > 256 || height > 256) throw new Error(`${file} is larger than 256 pixels`);
  return { bytes, width, height };
}).sort((a, b) => a.width - b.width);

const header = Buffer.alloc(6);
header.writeUInt16LE(0, 0);  // reserved
header.writeUInt16LE(1, 2);  // an icon
header.writeUInt16LE(images.length, 4);
const entries = [];
let offset = 6 + 16 * images.length;
for (const { bytes, width, height } of images) {
  const entry = Buffer.alloc(16);
  entry.writeUInt8(width === 256 ? 0 : width, 0);  // 0 stands for 256
  entry.writeUInt8(height === 256 ? 0 : height, 1);
  entry.writeUInt8(0, 2);  // no palette
  entry.writeUInt8(0, 3);
  entry.writeUInt16LE(1, 4);  // planes
  entry.writeUInt16LE(32, 6);  // bits per pixel
  entry.writeUInt32LE(bytes.length, 8);
  entry.writeUInt32LE(offset, 12);
  offset += bytes.length;
  entries.push(entry);
}
writeFileSync(out, Buffer.concat([header, ...entries, ...images.map((i) => i.bytes)]));
