#pragma once

#include <cmath>

// Matrices are six numbers a b c d e f; A x B applies A first, then B.
inline void multiplyMatrix(const double* a, const double* b, double* r) {
    double t[6];
    t[0] = a[0] * b[0] + a[1] * b[2];
    t[1] = a[0] * b[1] + a[1] * b[3];
    t[2] = a[2] * b[0] + a[3] * b[2];
    t[3] = a[2] * b[1] + a[3] * b[3];
    t[4] = a[4] * b[0] + a[5] * b[2] + b[4];
    t[5] = a[4] * b[1] + a[5] * b[3] + b[5];
    for (int i = 0; i < 6; ++i) r[i] = t[i];
}

// False for a singular (or non-finite) matrix, which has no inverse; r is then left alone.
inline bool invertMatrix(const double* m, double* r) {
    double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det)) return false;
    det = 1 / det;
    double t[6];
    t[0] = m[3] * det;
    t[1] = -m[1] * det;
    t[2] = -m[2] * det;
    t[3] = m[0] * det;
    t[4] = (m[2] * m[5] - m[3] * m[4]) * det;
    t[5] = (m[1] * m[4] - m[0] * m[5]) * det;
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(t[i])) return false;
        r[i] = t[i];
    }
    return true;
}
