// The second validator of the report schema: ajv with ajv-formats (tests/
// package.json), beside python3-jsonschema. Prints one JSON line per report
// file: {"file", "valid", "errors"}.
//
// Usage: node validate_report.js SCHEMA REPORT...
"use strict";
const fs = require("fs");
const Ajv = require("ajv");
const addFormats = require("ajv-formats");

const [schemaPath, ...reports] = process.argv.slice(2);
const ajv = new Ajv({allErrors: true, strict: true});
addFormats(ajv);
const validate = ajv.compile(JSON.parse(fs.readFileSync(schemaPath, "utf8")));
for (const file of reports) {
    const valid = validate(JSON.parse(fs.readFileSync(file, "utf8")));
    const errors = (validate.errors || []).map((e) => `${e.instancePath} ${e.message}`);
    console.log(JSON.stringify({file, valid, errors}));
}
