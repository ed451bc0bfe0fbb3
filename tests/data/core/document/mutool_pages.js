// mutool run mutool_pages.js FILE [PASSWORD]: the page count, then per page its inherited MediaBox,
// CropBox and Rotate as found along /Parent (null where none is usable), one JSON line each.
var doc = new PDFDocument(scriptArgs[0]);
if (doc.needsPassword() && !doc.authenticatePassword(scriptArgs.length > 1 ? scriptArgs[1] : ""))
    throw new Error("password");
var n = doc.countPages();
print("pages " + n);
function box(v) {
    if (v === undefined || v === null || !v.isArray() || v.length !== 4) return null;
    var out = [];
    for (var j = 0; j < 4; ++j) {
        var x = v.get(j);
        if (x === undefined || !x.isNumber()) return null;
        out.push(x.valueOf());
    }
    return out;
}
function isInteger(v) {
    return v !== undefined && v.isNumber() && v.valueOf() === Math.floor(v.valueOf()) && String(v).indexOf(".") < 0;
}
for (var i = 0; i < n; ++i) {
    var media = null, crop = null, rotate = null;
    var node = doc.findPage(i);
    for (var depth = 0; depth < 64 && node !== undefined && node.isDictionary(); ++depth) {
        if (media === null) media = box(node.get("MediaBox"));
        if (crop === null) crop = box(node.get("CropBox"));
        if (rotate === null && isInteger(node.get("Rotate"))) rotate = node.get("Rotate").valueOf();
        node = node.get("Parent");
    }
    print("page " + JSON.stringify([media, crop, rotate]));
}
