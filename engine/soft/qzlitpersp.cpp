// The perspective walk and run drawing of the lit textured families
// (flat-shaded, translucent and Gouraud-shaded "P" methods).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/qzframe.h"
#include "engine/qzglobals.h"
#include "engine/qzmath.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzperspwalk.h"

using namespace qzlit;

void qzlit::walk_perspective(const QzPolygon* polygon, bool clipped, PerspectiveRowProc proc, void* context) {
    qz_walk_perspective_with(polygon, clipped, qz_perspective_of, true, proc, context);
}

namespace {

struct FamilyWalk {
    QzPerspectiveSpanProc span;
    PerspectiveCoveredProc covered;
    int32_t right_cut;
};

// Front to back: every row to the family's covered span.
void family_row(const PerspectiveRow* r, void* context) {
    const FamilyWalk* w = static_cast<const FamilyWalk*>(context);
    const int32_t xr = sub32(r->xr, w->right_cut);
    const QzPerspective &a = r->left, &b = r->right;
    w->covered(r->row, r->xl, xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz, r->y);
}

}  // namespace

void qzlit::draw_perspective(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                             const PerspectiveFamily* family) {
    qz_span.lookup = lookup;
    if (!polygon || !texture || !lookup) return;
    qz_span_set_texture(texture);
    const int32_t mode = qz_span.mode & 3;
    if (qz_front_to_back) {
        FamilyWalk w{nullptr, family->covered, family->right_cut};
        walk_perspective(polygon, clipped, family_row, &w);
        return;
    }
    // The mode is chosen once for the triangle.
    family->walks[clipped ? 1 : 0][mode](polygon);
}
