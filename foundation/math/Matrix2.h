#pragma once
// CZMatrix2: a 2x2 matrix of floats, m[row][column], for column vectors
// (see CZVector2::SetProductMatrix2).
#include <cmath>

class CZMatrix2 {
public:
    float m[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};

    // Inverts in place. Answers false and leaves the matrix unchanged when the
    // determinant is below 1e-5 in magnitude.
    bool Invert() {
        const float det = m[0][0] * m[1][1] - m[1][0] * m[0][1];
        if (!(std::fabs(det) >= 1e-5f)) return false;
        const float a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
        m[0][0] = d / det;
        m[0][1] = -b / det;
        m[1][0] = -c / det;
        m[1][1] = a / det;
        return true;
    }
};
