// Makes a zip file (a .vsix) the same bytes on every packing of the same
// files: vsce adds the entries in the order its file walk finishes them,
// stamps each with its file's time and its own with the time of the run.
// The entries are put in the order of their names (vsce's own manifest
// entries, outside extension/, first, as vsce writes them) and every time is
// set to SOURCE_DATE_EPOCH. The packer writes no extra fields with times.
// Usage: SOURCE_DATE_EPOCH=SECONDS node stable_zip.js FILE
'use strict';
const fs = require('fs');

const file = process.argv[2];
const epoch = Number(process.env.SOURCE_DATE_EPOCH);
if (!file || !Number.isInteger(epoch) || epoch < 0) {
  console.error('usage: SOURCE_DATE_EPOCH=SECONDS node stable_zip.js FILE');
  process.exit(2);
}
// DOS times count from 1980, in steps of two seconds.
const when = new Date(Math.max(epoch, 315532800) * 1000);
const time = (when.getUTCHours() << 11) | (when.getUTCMinutes() << 5) | (when.getUTCSeconds() >> 1);
const date = ((when.getUTCFullYear() - 1980) << 9) | ((when.getUTCMonth() + 1) << 5) | when.getUTCDate();

const zip = fs.readFileSync(file);
const fail = (why) => {
  console.error(`${file}: ${why}`);
  process.exit(1);
};
let end = zip.length - 22;
while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) end--;
if (end < 0) fail('no end of central directory');
const count = zip.readUInt16LE(end + 10);
const directory = zip.readUInt32LE(end + 16);

const entries = [];
for (let i = 0, at = directory; i < count; i++) {
  if (at + 46 > end || zip.readUInt32LE(at) !== 0x02014b50) fail(`central entry ${i} damaged`);
  const size = 46 + zip.readUInt16LE(at + 28) + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  const local = zip.readUInt32LE(at + 42);
  if (local + 30 > directory || zip.readUInt32LE(local) !== 0x04034b50) fail(`local header ${i} damaged`);
  const name = zip.toString('latin1', at + 46, at + 46 + zip.readUInt16LE(at + 28));
  entries.push({ index: i, name, central: Buffer.from(zip.subarray(at, at + size)), local });
  at += size;
}
// Each entry's header, data and data descriptor run up to the next entry.
const starts = entries.map((entry) => entry.local).sort((a, b) => a - b);
for (const entry of entries) {
  const next = starts.find((start) => start > entry.local);
  entry.record = Buffer.from(zip.subarray(entry.local, next === undefined ? directory : next));
}
const inside = (entry) => entry.name.startsWith('extension/');
entries.sort((a, b) => inside(a) - inside(b) ||
  (inside(a) ? (a.name < b.name ? -1 : a.name > b.name ? 1 : 0) : a.index - b.index));

const parts = [];
let offset = 0;
for (const entry of entries) {
  entry.record.writeUInt16LE(time, 10);
  entry.record.writeUInt16LE(date, 12);
  entry.central.writeUInt16LE(time, 12);
  entry.central.writeUInt16LE(date, 14);
  entry.central.writeUInt32LE(offset, 42);
  parts.push(entry.record);
  offset += entry.record.length;
}
const tail = Buffer.from(zip.subarray(end));
tail.writeUInt32LE(offset, 16);
fs.writeFileSync(file, Buffer.concat([...parts, ...entries.map((entry) => entry.central), tail]));
