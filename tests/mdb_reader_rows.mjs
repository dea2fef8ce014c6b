// Prints every row of a table of an .mdb file as the npm package mdb-reader reads it, one line
// per row, in the form the tests compare rows in: the values in column order, each "N" (null),
// "T" and the text, or "I" and the number (a yes/no as 1 or 0), separated by U+001F. The tests
// run it as a judge of the files the program writes.
//   node tests/mdb_reader_rows.mjs FILE TABLE
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

function field(value) {
  if (value === null || value === undefined) return "N";
  if (typeof value === "boolean") return value ? "I1" : "I0";
  if (typeof value === "number") return "I" + value;
  return "T" + String(value);
}

const [file, tableName] = process.argv.slice(2);
if (!file || !tableName) {
  console.error("usage: node tests/mdb_reader_rows.mjs FILE TABLE");
  process.exit(2);
}
const table = new MDBReader(readFileSync(file)).getTable(tableName);
const columns = table.getColumnNames();
const lines = table.getData().map((row) => columns.map((name) => field(row[name])).join("\x1f"));
process.stdout.write(lines.map((line) => line + "\n").join(""));
