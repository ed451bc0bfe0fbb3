#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/ByteString.h"
#include "engine/core/Destination.h"
#include "engine/core/PdfObject.h"

// The targets of links, read from action dictionaries. These are records only: nothing named by an
// action (a file, a program, a URI) is ever opened, run or fetched.

enum class ActionKind : int32_t {
    goTo = 0,
    remoteGoTo = 1,
    launch = 2,
    uri = 3,
    named = 4,
    movie = 5,
    unknown = 6,
};

class Action {
public:
    virtual ~Action() = default;
    virtual bool isValid() const = 0;
    virtual ActionKind kind() const = 0;

    // A new action from an action dictionary (by its S name), or null after a report when the object
    // is not one or the action is not valid.
    static Action* parse(PdfObject* object);
    // A GoTo action from a bare destination (array, name or string), or null.
    static Action* fromDestination(PdfObject* destination);
};

// The destination part of GoTo and GoToR: an explicit destination or a named one.
struct DestinationTarget {
    std::unique_ptr<Destination> destination; // null when absent or not usable
    std::unique_ptr<ByteString> namedDestination;

    void read(PdfObject* object);
    bool present() const { return destination || namedDestination; }
};

class GoToAction final : public Action {
public:
    explicit GoToAction(PdfObject* destination) { target.read(destination); }
    bool isValid() const override { return target.present(); }
    ActionKind kind() const override { return ActionKind::goTo; }
    const Destination* destination() const { return target.destination.get(); }
    const ByteString* namedDestination() const { return target.namedDestination.get(); }

private:
    DestinationTarget target;
};

class RemoteGoToAction final : public Action {
public:
    RemoteGoToAction(PdfObject* fileSpecification, PdfObject* destination);
    bool isValid() const override { return file && target.present(); }
    ActionKind kind() const override { return ActionKind::remoteGoTo; }
    const ByteString* fileName() const { return file.get(); }
    const Destination* destination() const { return target.destination.get(); }
    const ByteString* namedDestination() const { return target.namedDestination.get(); }

private:
    std::unique_ptr<ByteString> file;
    DestinationTarget target;
};

class LaunchAction final : public Action {
public:
    // The whole action dictionary.
    explicit LaunchAction(PdfObject* actionDictionary);
    bool isValid() const override { return file != nullptr; }
    ActionKind kind() const override { return ActionKind::launch; }
    const ByteString* fileName() const { return file.get(); }
    const ByteString* parameters() const { return params.get(); }

private:
    std::unique_ptr<ByteString> file;
    std::unique_ptr<ByteString> params;
};

class URIAction final : public Action {
public:
    explicit URIAction(PdfObject* uri);
    bool isValid() const override { return uriText != nullptr; }
    ActionKind kind() const override { return ActionKind::uri; }
    const ByteString* uri() const { return uriText.get(); }

private:
    std::unique_ptr<ByteString> uriText;
};

class NamedAction final : public Action {
public:
    explicit NamedAction(PdfObject* name);
    bool isValid() const override { return actionName != nullptr; }
    ActionKind kind() const override { return ActionKind::named; }
    const ByteString* name() const { return actionName.get(); }

private:
    std::unique_ptr<ByteString> actionName;
};

class MovieAction final : public Action {
public:
    // annotation unresolved, title resolved.
    MovieAction(PdfObject* annotation, PdfObject* title);
    bool isValid() const override { return annotationNum >= 0 || movieTitle; }
    ActionKind kind() const override { return ActionKind::movie; }
    int32_t annotationRefNum() const { return annotationNum; }
    int32_t annotationRefGen() const { return annotationGen; }
    const ByteString* title() const { return movieTitle.get(); }

private:
    int32_t annotationNum = -1;
    int32_t annotationGen = 0;
    std::unique_ptr<ByteString> movieTitle;
};

class UnknownAction final : public Action {
public:
    explicit UnknownAction(const char* type) : actionType(type) {}
    bool isValid() const override { return true; }
    ActionKind kind() const override { return ActionKind::unknown; }
    const ByteString& type() const { return actionType; }

private:
    ByteString actionType;
};

// The file name of a file specification (a string, or a dictionary's DOS or F string) in Windows form
// (/c/dir/f becomes c:\dir\f), or null after a report. The name is only recorded, never opened.
ByteString* fileSpecificationName(PdfObject* fileSpecification);
