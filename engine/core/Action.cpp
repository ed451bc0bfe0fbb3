/*
 * Reads link actions from PDF objects into Action records. Action::parse() picks the class by the
 * dictionary's S name, the constructor takes what it can from the entries, and isValid() then
 * decides whether the record is kept or deleted. Constructors report most bad input but do not
 * fail, so a half-filled action exists only until that check. File names pass through
 * convertFileName(), except the one in a Launch action's Win dictionary.
 */
#include "engine/core/Action.h"

#include <cctype>
#include <cstring>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"

namespace {

ByteString* copyOf(const ByteString* text) { return new ByteString(*text); }

// Turns a PDF file name into the Windows form: drive and network names, backslashes.
ByteString* convertFileName(const ByteString& name) {
    const char* s = name.cString();
    int n = name.length();
    auto* out = new ByteString();
    int i = 0;
    if (n >= 2 && s[0] == '/' && s[1] == '/') {
        // Skips one of the two leading slashes, so //dir/f becomes \dir\f, a path without a drive.
        i = 1;
    } else if (n >= 2 && s[0] == '/' && std::isalpha((unsigned char)s[1]) && (n == 2 || s[2] == '/')) {
        // A single letter between slashes is a drive. The loop below goes on from the second
        // slash, and /c alone gives c: with nothing after it.
        out->appendChar(s[1]).appendChar(':');
        i = 2;
    } else if (n >= 1 && s[0] == '/') {
        // A further unescaped slash means the first part is a server: /server/share/f becomes
        // \\server\share\f. Without one, /file becomes \file. An escaped slash does not count, so
        // /ab\/c becomes \ab/c.
        bool network = false;
        for (int j = 2; j < n && !network; ++j)
            if (s[j] == '/' && s[j - 1] != '\\') network = true;
        if (network) {
            out->appendCString("\\\\").appendChar(s[1]);
            i = 2;
        }
    }
    for (; i < n; ++i) {
        if (s[i] == '/') {
            out->appendChar('\\');
        } else if (s[i] == '\\' && i + 1 < n && s[i + 1] == '/') {
            // An escaped slash stays a slash.
            out->appendChar('/');
            ++i;
        } else {
            out->appendChar(s[i]);
        }
    }
    return out;
}

} // namespace

// The caller owns the returned name. In a dictionary the DOS entry wins, and F is looked up only
// when DOS is not a string.
ByteString* fileSpecificationName(PdfObject* fileSpecification) {
    ByteString* name = nullptr;
    if (fileSpecification->isString()) {
        name = convertFileName(*fileSpecification->getString());
    } else if (fileSpecification->isDictionary()) {
        PdfObject entry;
        fileSpecification->getDictionary()->lookup("DOS", &entry);
        if (!entry.isString()) {
            entry.release();
            fileSpecification->getDictionary()->lookup("F", &entry);
        }
        if (entry.isString()) name = convertFileName(*entry.getString());
        entry.release();
    }
    if (!name) reportError(-1, "Bad file specification");
    return name;
}

void DestinationTarget::read(PdfObject* object) {
    if (object->isName()) {
        namedDestination.reset(new ByteString(object->getName()));
    } else if (object->isString()) {
        namedDestination.reset(copyOf(object->getString()));
    } else if (object->isArray()) {
        destination.reset(new Destination(object));
        // An unusable array is dropped, so present() answers false and the action that holds this
        // target is not valid.
        if (!destination->isOk()) destination.reset();
    } else {
        reportError(-1, "Bad destination in a link action");
    }
}

RemoteGoToAction::RemoteGoToAction(PdfObject* fileSpecification, PdfObject* destination) {
    file.reset(fileSpecificationName(fileSpecification));
    target.read(destination);
}

LaunchAction::LaunchAction(PdfObject* actionDictionary) {
    Dictionary* dictionary = actionDictionary->getDictionary();
    PdfObject f;
    dictionary->lookup("F", &f);
    // Any F entry other than null settles the matter: if it is a bad file specification, Win is
    // not tried and the action ends up without a file. Parameters are read only from Win.
    if (!f.isNull()) {
        file.reset(fileSpecificationName(&f));
        f.release();
        return;
    }
    f.release();
    PdfObject win;
    dictionary->lookup("Win", &win);
    if (win.isDictionary()) {
        PdfObject winFile, winParameters;
        win.getDictionary()->lookup("F", &winFile);
        // Already a Windows path name: taken as it is.
        if (winFile.isString())
            file.reset(copyOf(winFile.getString()));
        else
            reportError(-1, "Bad launch-type link action");
        win.getDictionary()->lookup("P", &winParameters);
        if (winParameters.isString()) params.reset(copyOf(winParameters.getString()));
        winFile.release();
        winParameters.release();
    } else {
        reportError(-1, "Bad launch-type link action");
    }
    win.release();
}

URIAction::URIAction(PdfObject* uri) {
    if (uri->isString())
        uriText.reset(copyOf(uri->getString()));
    else
        reportError(-1, "Bad URI-type link action");
}

// Anything but a name is passed over without a report; the action is then not valid and parse()
// returns null.
NamedAction::NamedAction(PdfObject* name) {
    if (name->isName()) actionName.reset(new ByteString(name->getName()));
}

MovieAction::MovieAction(PdfObject* annotation, PdfObject* title) {
    // A reference wins over the title, which is read only when there is none. The number stays -1
    // in that case, and isValid() relies on this.
    if (annotation->isRef()) {
        annotationNum = annotation->getRefNum();
        annotationGen = annotation->getRefGen();
    } else if (title->isString()) {
        movieTitle.reset(copyOf(title->getString()));
    } else {
        reportError(-1, "Movie action has neither an annotation nor a title");
    }
}

// The caller owns the result. Null comes back for an object that is not a dictionary, for an S
// entry that is not a name, and for an action that lacks its needed parts.
Action* Action::parse(PdfObject* object) {
    if (!object->isDictionary()) {
        reportError(-1, "Bad link action");
        return nullptr;
    }
    Dictionary* dictionary = object->getDictionary();
    PdfObject type;
    dictionary->lookup("S", &type);
    if (!type.isName()) {
        type.release();
        reportError(-1, "Bad link action");
        return nullptr;
    }
    Action* action = nullptr;
    PdfObject a, b;
    if (type.isName("GoTo")) {
        action = new GoToAction(dictionary->lookup("D", &a));
    } else if (type.isName("GoToR")) {
        dictionary->lookup("F", &a);
        action = new RemoteGoToAction(&a, dictionary->lookup("D", &b));
    } else if (type.isName("Launch")) {
        action = new LaunchAction(object);
    } else if (type.isName("URI")) {
        action = new URIAction(dictionary->lookup("URI", &a));
    } else if (type.isName("Named")) {
        action = new NamedAction(dictionary->lookup("N", &a));
    } else if (type.isName("Movie")) {
        // Fetched without resolving, because MovieAction needs the object and generation numbers
        // of the reference itself, which a plain lookup would replace with the annotation.
        dictionary->lookupNoFetch("Annot", &a);
        action = new MovieAction(&a, dictionary->lookup("T", &b));
    } else {
        // An S name not listed above still gives a valid action that carries the name, so callers
        // must expect ActionKind::unknown.
        action = new UnknownAction(type.getName());
    }
    // Released only after the constructors have run, since they read from these objects; the
    // strings they keep are their own copies.
    a.release();
    b.release();
    type.release();
    if (!action->isValid()) {
        delete action;
        return nullptr;
    }
    return action;
}

// The same validity check as in parse(), for a destination that stands without an action
// dictionary. The caller owns the result.
Action* Action::fromDestination(PdfObject* destination) {
    auto* action = new GoToAction(destination);
    if (!action->isValid()) {
        delete action;
        return nullptr;
    }
    return action;
}
