// Reads the QOF file that qof_sample_writer wrote with an independent MIDI Clip File reader and
// checks that it validates without warnings and holds the expected tempo, metre and notes.
//
//   node check_clip_with_jzz.js <node_modules folder> <clip file>
'use strict';
const path = require('path');
const fs = require('fs');
const assert = require('assert');

const modules = process.argv[2];
const JZZ = require(path.join(modules, 'jzz'));
require(path.join(modules, 'jzz-midi-smf'))(JZZ);

const data = fs.readFileSync(process.argv[3]);
const clip = new JZZ.MIDI.Clip(data.toString('binary'));

const warnings = clip.validate();
assert.strictEqual(warnings, undefined, 'validate() warnings: ' + JSON.stringify(warnings));
assert.strictEqual(clip.ppqn, 480, 'ticks per quarter note');

const tempos = [], signatures = [], ons = [], offs = [];
// A MIDI 2.0 note message holds its note number in byte 2.
for (const m of clip) {
  if (m.isTempo()) tempos.push([m.tt, m.getBPM()]);
  else if (m.isTimeSignature()) signatures.push([m.tt, m.getTimeSignature()]);
  else if (m.isNoteOn()) ons.push([m.tt, m[2]]);
  else if (m.isNoteOff()) offs.push([m.tt, m[2]]);
}
assert.deepStrictEqual(tempos, [[0, 120], [960, 90]], 'tempo');
assert.deepStrictEqual(signatures, [[0, [3, 4]], [2880, [4, 4]]], 'time signatures');
assert.deepStrictEqual(ons, [[0, 60], [480, 62], [1440, 64], [2880, 65]], 'note-ons');
assert.deepStrictEqual(offs, [[480, 60], [960, 62], [1920, 64], [3840, 65]], 'note-offs');
console.log('clip read by jzz-midi-smf: no warnings; tempo, time signatures and notes as written');
