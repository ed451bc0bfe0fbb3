#pragma once

#include <cstdint>
#include <memory>

// One connected run of points in user space. A cubic segment is three points after its start:
// two control points (curve flag 1) and the end point (curve flag 0); a line segment is one point.
class Subpath {
public:
    Subpath(double x, double y);
    ~Subpath();
    Subpath(const Subpath&) = delete;
    Subpath& operator=(const Subpath&) = delete;

    std::unique_ptr<Subpath> copy() const;
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Appends the first point when the last one differs from it, then marks the subpath closed.
    void close();

    int pointCount() const { return count; }
    double getX(int i) const { return x[i]; }
    double getY(int i) const { return y[i]; }
    bool isCurvePoint(int i) const { return curve[i] != 0; }
    bool isClosed() const { return closed != 0; }
    double lastX() const { return x[count - 1]; }
    double lastY() const { return y[count - 1]; }
    int pointCapacity() const { return capacity; }

private:
    Subpath() = default;
    void grow(int needed);

    double* x = nullptr;
    double* y = nullptr;
    int32_t* curve = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t closed = 0;
};

// The current path of the graphics state, in user space. A moveTo stays pending until a segment or
// a closePath follows; only then does it become a subpath.
class Path {
public:
    Path() = default;
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    std::unique_ptr<Path> copy() const;
    void moveTo(double x, double y);
    // These three need a current point; the interpreter checks it before calling.
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closePath();

    bool hasCurrentPoint() const { return count > 0 || justMoved; }
    bool isNonEmpty() const { return count > 0; }
    bool isJustMoved() const { return justMoved != 0; }
    double getFirstX() const { return firstX; }
    double getFirstY() const { return firstY; }
    int subpathCount() const { return count; }
    Subpath* getSubpath(int i) const { return subpaths[i]; }
    Subpath* lastSubpath() const { return count > 0 ? subpaths[count - 1] : nullptr; }

private:
    void startPendingSubpath();

    int32_t justMoved = 0;
    double firstX = 0;
    double firstY = 0;
    Subpath** subpaths = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
