/*
 * Builds and copies vector paths. A Path owns an array of Subpath pointers, and a Subpath keeps
 * its points in three parallel arrays (x, y and a curve flag) that share one count and one
 * capacity. moveTo only records a position; the next segment or close turns it into a subpath, and
 * later segments go to the last subpath in the array.
 */
#include "engine/graphics/Path.h"

#include "engine/core/Memory.h"

#include <cstring>

namespace {

// The point and subpath arrays grow by a fixed 16 entries at a time.
constexpr int32_t pathGrowStep = 16;

// Raises the capacity in whole steps until it covers needed: 16 with 19 needed gives 32. The sum
// runs in 64 bits so that a step past INT32_MAX is caught instead of wrapping.
int32_t grownCapacity(int32_t capacity, int32_t needed) {
    int64_t c = capacity;
    while (c < needed) c += pathGrowStep;
    if (c > INT32_MAX) throw GMemException();
    return (int32_t)c;
}

} // namespace

//------------------------------------------------------------------------ Subpath

Subpath::Subpath(double x0, double y0) {
    // A subpath built here starts with one point, so count is at least 1. close() and the
    // last-point getters index count - 1 and depend on that.
    capacity = pathGrowStep;
    x = (double*)allocArray(capacity, sizeof(double));
    y = (double*)allocArray(capacity, sizeof(double));
    curve = (int32_t*)allocArray(capacity, sizeof(int32_t));
    x[0] = x0;
    y[0] = y0;
    curve[0] = 0;
    count = 1;
}

Subpath::~Subpath() {
    freeMemory(x);
    freeMemory(y);
    freeMemory(curve);
}

// Starts from the private empty constructor and gives the copy arrays of its own, with the same
// spare capacity. Only the first count entries are filled; the rest stay unset.
std::unique_ptr<Subpath> Subpath::copy() const {
    std::unique_ptr<Subpath> s(new Subpath());
    s->capacity = capacity;
    s->x = (double*)allocArray(capacity, sizeof(double));
    s->y = (double*)allocArray(capacity, sizeof(double));
    s->curve = (int32_t*)allocArray(capacity, sizeof(int32_t));
    memcpy(s->x, x, count * sizeof(double));
    memcpy(s->y, y, count * sizeof(double));
    memcpy(s->curve, curve, count * sizeof(int32_t));
    s->count = count;
    s->closed = closed;
    return s;
}

void Subpath::grow(int needed) {
    // Written as a subtraction so the test itself cannot overflow; the additions below rely on it.
    if (count > INT32_MAX - needed) throw GMemException();
    if (count + needed <= capacity) return;
    int32_t c = grownCapacity(capacity, count + needed);
    x = (double*)reallocArray(x, c, sizeof(double));
    y = (double*)reallocArray(y, c, sizeof(double));
    curve = (int32_t*)reallocArray(curve, c, sizeof(int32_t));
    // Raised only after all three arrays have grown, so capacity never promises more room than the
    // shortest one has.
    capacity = c;
}

void Subpath::lineTo(double x1, double y1) {
    grow(1);
    x[count] = x1;
    y[count] = y1;
    curve[count] = 0;
    ++count;
}

void Subpath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    // Room for the whole segment is made at once, before any of its three points is written.
    grow(3);
    x[count] = x1;
    y[count] = y1;
    curve[count] = 1;
    x[count + 1] = x2;
    y[count + 1] = y2;
    curve[count + 1] = 1;
    x[count + 2] = x3;
    y[count + 2] = y3;
    curve[count + 2] = 0;
    count += 3;
}

void Subpath::close() {
    // Points (0,0), (10,0), (10,10) gain a fourth at (0,0). If the last point already equals the
    // first, nothing is added and only the flag changes.
    if (x[count - 1] != x[0] || y[count - 1] != y[0]) lineTo(x[0], y[0]);
    closed = 1;
}

//------------------------------------------------------------------------ Path

Path::~Path() {
    for (int i = 0; i < count; ++i) delete subpaths[i];
    freeMemory(subpaths);
}

std::unique_ptr<Path> Path::copy() const {
    auto p = std::make_unique<Path>();
    p->justMoved = justMoved;
    p->firstX = firstX;
    p->firstY = firstY;
    if (capacity > 0) {
        p->subpaths = (Subpath**)allocArray(capacity, sizeof(Subpath*));
        p->capacity = capacity;
    }
    for (int i = 0; i < count; ++i) {
        p->subpaths[i] = subpaths[i]->copy().release();
        // The count follows each finished copy, so if a later one throws, the destructor deletes
        // just the entries that were set.
        p->count = i + 1;
    }
    return p;
}

// A second moveTo in a row simply replaces the first, so abandoned positions leave no one-point
// subpaths behind.
void Path::moveTo(double x, double y) {
    justMoved = 1;
    firstX = x;
    firstY = y;
}

void Path::startPendingSubpath() {
    if (!justMoved) return;
    if (count >= capacity) {
        int32_t c = grownCapacity(capacity, count + 1);
        subpaths = (Subpath**)reallocArray(subpaths, c, sizeof(Subpath*));
        capacity = c;
    }
    subpaths[count] = new Subpath(firstX, firstY);
    ++count;
    // Cleared last: until the new subpath is stored, the move still counts as pending.
    justMoved = 0;
}

void Path::lineTo(double x, double y) {
    startPendingSubpath();
    // Without a pending move or an earlier subpath there is nothing to extend, and the call has no
    // effect.
    if (count > 0) subpaths[count - 1]->lineTo(x, y);
}

void Path::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    startPendingSubpath();
    if (count > 0) subpaths[count - 1]->curveTo(x1, y1, x2, y2, x3, y3);
}

void Path::closePath() {
    // A close straight after a moveTo yields a closed subpath with a single point.
    startPendingSubpath();
    if (count > 0) subpaths[count - 1]->close();
}
