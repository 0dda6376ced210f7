// Functions of note pages over the feature object the note prelude builds:
// feature.title, feature.subtitle, feature.property, feature.children,
// feature.connectFroms, feature.connectTos and feature.tables.
var feature = feature || {};

function Title() {
  return feature.title || "";
}

function Subtitle() {
  return feature.subtitle || "";
}

function AllProperties() {
  return feature.property || {};
}

// The value of one property of an object of properties (the feature's by
// default); script properties are called, a missing value gives "".
function ValueOfObject(object, name) {
  var value = object ? object[name] : undefined;
  if (typeof value === "function")
    value = value.call(object);
  if (value === undefined || value === null)
    value = "";
  return value;
}

function ValueOf(name) {
  return ValueOfObject(feature.property, name);
}

function AllChildren() {
  return feature.children || [];
}

function CountOfChildren(filter) {
  var children = AllChildren();
  if (typeof filter !== "function")
    return children.length;
  var count = 0;
  for (var i = 0; i < children.length; i++)
    if (filter(children[i]))
      count++;
  return count;
}

function ValueOfChild(index, name) {
  var children = AllChildren();
  if (index < 0 || index >= children.length)
    return "";
  return ValueOfObject(children[index], name);
}

function AllConnectFrom() {
  return feature.connectFroms || [];
}

function AllConnectTo() {
  return feature.connectTos || [];
}

// Text for HTML: the five characters that could start markup are escaped.
function EscapeHTML(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;")
      .replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

function SetInnerHTML(elementID, html) {
  if (typeof document === "undefined")
    return;
  var element = document.getElementById(elementID);
  if (element)
    element.innerHTML = html;
}

// The text as a single-quoted script literal, for code in an attribute.
function ScriptStringLiteral(text) {
  return "'" + String(text).replace(/\\/g, "\\\\").replace(/'/g, "\\'")
      .replace(/\n/g, "\\n").replace(/\r/g, "\\r").replace(/\u2028/g, "\\u2028")
      .replace(/\u2029/g, "\\u2029") + "'";
}

// A <select> listing the values of a property's choice, the current one
// selected; changing it writes the value through the program's link. The
// name is made a script literal before it is escaped for the attribute,
// whose entities are decoded before the script is read.
function SelectHTMLFor(name, choices) {
  var current = String(ValueOf(name));
  // Quotes of the literal need no entity inside the double-quoted attribute.
  var literal = ScriptStringLiteral(name).replace(/&/g, "&amp;").replace(/</g, "&lt;")
      .replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  var html = "<select onchange=\"vesk.set(" + literal + ", this.value)\">";
  for (var i = 0; i < (choices || []).length; i++) {
    var choice = String(choices[i]);
    html += "<option value=\"" + EscapeHTML(choice) + "\"" +
        (choice === current ? " selected" : "") + ">" + EscapeHTML(choice) + "</option>";
  }
  return html + "</select>";
}

// A copy of the rows sorted by one field: numbers by value, texts by text.
function SortByField(rows, name, descending) {
  var sorted = (rows || []).slice();
  sorted.sort(function(a, b) {
    var x = ValueOfObject(a, name), y = ValueOfObject(b, name);
    var nx = parseFloat(x), ny = parseFloat(y);
    var order;
    if (!isNaN(nx) && !isNaN(ny) && String(nx) === String(x).trim() &&
        String(ny) === String(y).trim())
      order = nx - ny;
    else
      order = String(x) < String(y) ? -1 : (String(x) > String(y) ? 1 : 0);
    return descending ? -order : order;
  });
  return sorted;
}

// Writes property values through a link of the program's own scheme; the
// page's host answers it by setting the item's properties.
var vesk = vesk || {};
vesk.set = function(name, value) {
  if (typeof window === "undefined")
    return;
  window.location.href = "trps://setproperties?" + encodeURIComponent(name) + "=" +
      encodeURIComponent(value);
};

// Rows of a data table whose field has the value; the prelude carried the
// rows of every call found in the note.
function QueryTableBy(kind, table, field, value) {
  var tables = feature.tables || [];
  var condition = field + "=" + value;
  for (var i = 0; i < tables.length; i++)
    if (tables[i].table === table && tables[i].condition === condition)
      return tables[i].data;
  return [];
}

function QueryTableByField(table, field, name) {
  var value = ValueOf(name);
  if (typeof value === "string" && value.length >= 2 && value.charAt(0) === "\"" &&
      value.charAt(value.length - 1) === "\"")
    value = value.substring(1, value.length - 1);
  return QueryTableBy("Field", table, field, value);
}

function QueryTableByValue(table, field, value) {
  return QueryTableBy("Value", table, field, value);
}
