// Objects, segments, bounding boxes, links, lookup and the overlap tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/qz.h"
#include "engine/qzinstance.h"

namespace {

// Checks the engine's core structures by building them by hand, calling one engine function and
// comparing the fields it leaves. The bounds tests get their vertices through fill_segment, which
// lends a vector's buffer to a segment; the prefix and visibility tests share a fixture with one
// instance of five segments; the others set the fields they need directly. Objects start zeroed,
// so a test names just the fields that matter. Floats are compared exactly, which works because
// the expected values are small integers or halves and quarters.
struct P3 {
    float x, y, z;
};

// A segment whose vertices are the given points (the arrays belong to the vector).
void fill_segment(QzSegment* s, std::vector<QzVertex>& store, std::initializer_list<P3> points)
{
    store.clear();
    for (const P3& p : points) {
        QzVertex v = {};
        v.x = p.x, v.y = p.y, v.z = p.z;
        store.push_back(v);
    }
    // The segment borrows the vector's buffer, so the vector must outlive it and must not grow
    // afterwards. An empty list gives a null pointer with count 0.
    s->vertices = store.empty() ? nullptr : store.data();
    s->vertex_count = (int32_t)store.size();
}

struct BoundsCase {
    const char* what;
    // The list does not own its points: their backing array lives as long as the table entry
    // initialised in place, so a copy kept longer would dangle.
    std::initializer_list<P3> points;
    float min[3], max[3], centre[3], radius;
};

TEST(CoreObjects, SegmentBounds)
{
    const BoundsCase cases[] = {
        {"one point", {{2, 3, 4}, {2, 3, 4}}, {2, 3, 4}, {2, 3, 4}, {2, 3, 4}, 0},
        // The largest half-extent, not the half-diagonal (4.58).
        {"2 x 4 x 8 box", {{1, 1, 1}, {-1, -3, 8}, {0, 0, 0}}, {-1, -3, 0}, {1, 1, 8}, {0, -1, 4}, 4},
        {"no vertices", {}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.what);
        QzSegment s = {};
        std::vector<QzVertex> store;
        fill_segment(&s, store, c.points);
        // A stale value, so that the cases expecting radius 0 fail if the call leaves the field
        // unwritten.
        s.bounds.radius = 99;
        qz_compute_segment_bounds(&s);
        const QzBounds& b = s.bounds;
        EXPECT_EQ(b.min_x, c.min[0]);
        EXPECT_EQ(b.min_y, c.min[1]);
        EXPECT_EQ(b.min_z, c.min[2]);
        EXPECT_EQ(b.max_x, c.max[0]);
        EXPECT_EQ(b.max_y, c.max[1]);
        EXPECT_EQ(b.max_z, c.max[2]);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(b.centre[i], c.centre[i]) << i;
        EXPECT_EQ(b.radius, c.radius);
        // The radius taken from the box must agree with the stored one, for the flat and the empty
        // box too.
        EXPECT_EQ(qz_box_radius(&b), c.radius);
    }
}

TEST(CoreObjects, CornerOrder)
{
    QzSegment s = {};
    std::vector<QzVertex> store;
    fill_segment(&s, store, {{-1, -2, -3}, {1, 2, 3}});
    qz_compute_segment_bounds(&s);
    // Corners 0 to 3 go round the face at minimum z and 4 to 7 repeat the round at maximum z, so k
    // and k + 4 share x and y. This is not binary counting: corner 2 is (max, max) and corner 3 is
    // (min, max).
    const float want[8][3] = {{-1, -2, -3}, {1, -2, -3}, {1, 2, -3}, {-1, 2, -3},
                              {-1, -2, 3},  {1, -2, 3},  {1, 2, 3},  {-1, 2, 3}};
    for (int k = 0; k < 8; k++)
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s.bounds.corners[k][i], want[k][i]) << k << "," << i;
}

TEST(CoreObjects, ObjectBoundsUnionIgnoresOffsetsAndEmptySegments)
{
    QzObject o = {};
    QzSegment segs[3] = {};
    std::vector<QzVertex> a, b, c;
    fill_segment(&segs[0], a, {});  // empty: adds nothing, though it comes first
    fill_segment(&segs[1], b, {{0, 0, 0}, {1, 1, 1}});
    fill_segment(&segs[2], c, {{5, -2, 0.5f}});
    qz_translation_matrix(&segs[2].local, 100, 100, 100);  // the offset is not applied
    o.segments = segs;
    o.segment_count = 3;
    qz_compute_object_bounds(&o);
    EXPECT_EQ(o.bounds.min_x, 0);
    EXPECT_EQ(o.bounds.max_x, 5);
    EXPECT_EQ(o.bounds.min_y, -2);
    EXPECT_EQ(o.bounds.max_y, 1);
    EXPECT_EQ(o.bounds.max_z, 1);
    // The union spans 5 in x, 3 in y and 1 in z, and half the largest span is 2.5. Had the offset
    // of 100 been applied, max_x would be 105.
    EXPECT_EQ(o.bounds.radius, 2.5f);
    EXPECT_EQ(segs[2].bounds.radius, 0.0f);  // the segments' own boxes first

    QzObject none = {};
    // With no segments to visit, the old radius must still be replaced by 0.
    none.bounds.radius = 7;
    qz_compute_object_bounds(&none);
    EXPECT_EQ(none.bounds.radius, 0.0f);
    EXPECT_EQ(none.bounds.max_x, 0.0f);
}

TEST(CoreObjects, OverlapIncludesTheBound)
{
    QzSegment a = {}, b = {};
    a.bounds.radius = 1;
    b.bounds.radius = 2;
    // The radii add up to 3 and a distance of exactly 3 still overlaps. The pair (3, 3) is 4.24
    // apart in a straight line yet counts as overlapping, because x and y are compared separately.
    struct {
        float dx, dy;
        int32_t want;
    } cases[] = {{3, 0, 1}, {-3, 0, 1}, {0, 3, 1}, {3, 3, 1}, {3.001f, 0, 0}, {0, -3.001f, 0}};
    for (const auto& c : cases) {
        // Both x centres are shifted by 10, so the result has to come from their difference; 13 -
        // 10 is exact in float, which keeps the case on the bound.
        b.bounds.view_centre[0] = 10 + c.dx;
        b.bounds.view_centre[1] = c.dy;
        a.bounds.view_centre[0] = 10;
        EXPECT_EQ(qz_segments_overlap(&a, &b), c.want) << c.dx << "," << c.dy;
    }

    QzObject oa = {}, ob = {};
    oa.bounds.radius = 1;
    ob.bounds.radius = 2;
    QzInstance ia = {}, ib = {};
    ia.object = &oa;
    ib.object = &ob;
    // The instances meet at 1 + 2 = 3 along z; the next offset, -3.01, is just past the bound on
    // the other side.
    ib.transform.offset[2] = 3;
    EXPECT_EQ(qz_instances_overlap(&ia, &ib), 1);
    ib.transform.offset[2] = -3.01f;
    EXPECT_EQ(qz_instances_overlap(&ia, &ib), 0);
    // Radii 1 and 0.5 reach 1.5 along y, so 1.5 touches and 1.6 misses.
    EXPECT_EQ(qz_instance_overlaps_sphere(&ia, 0, 1.5f, 0, 0.5f), 1);
    EXPECT_EQ(qz_instance_overlaps_sphere(&ia, 0, 1.6f, 0, 0.5f), 0);
}

TEST(CoreObjects, LinkingFormsAChain)
{
    QzSegment segs[4] = {};
    QzSegment *parent = &segs[0], *first = &segs[1], *second = &segs[2], *third = &segs[3];
    // The return value is the segment that received the new child: the parent itself at first,
    // then the tail of its chain. Later segments go below the tail, not beside the first child.
    EXPECT_EQ(qz_link_segment(parent, first), parent);
    EXPECT_EQ(qz_link_segment(parent, second), first);
    EXPECT_EQ(qz_link_segment(parent, third), second);
    EXPECT_EQ(parent->child, first);
    EXPECT_EQ(first->child, second);
    EXPECT_EQ(second->child, third);
    EXPECT_EQ(third->child, nullptr);
    EXPECT_EQ(parent->flags & QZ_SEG_LINKED, 0u);
    for (QzSegment* s : {first, second, third})
        EXPECT_NE(s->flags & QZ_SEG_LINKED, 0u);
    // Linking builds the chain through child and leaves the sibling pointer alone.
    EXPECT_EQ(first->next, nullptr);

    // A segment never goes below itself, and a cyclic chain ends the walk.
    EXPECT_EQ(qz_link_segment(parent, second), nullptr);
    QzSegment x = {}, y = {}, z = {};
    // x and y lead to each other, so the walk from x finds no tail to hang z on.
    x.child = &y;
    y.child = &x;
    EXPECT_EQ(qz_link_segment(&x, &z), nullptr);
    EXPECT_EQ(qz_link_segment(nullptr, &z), nullptr);
}

// A link that would close a loop is refused and changes nothing: the new
// segment's own chain leads back to the parent or into its chain.
TEST(CoreObjects, LinkingRefusesEveryCycle)
{
    struct Case {
        const char* name;
        // Child links among segments 0..4 before the call (-1: none); the
        // call links segment `segment` under segment 0.
        int child[5];
        int segment;
        bool refused;
    } cases[] = {
        {"chain of the segment leads to the parent", {1, -1, 3, 0, -1}, 2, true},
        {"chain of the segment leads into the parent's chain", {1, -1, 3, 1, -1}, 2, true},
        {"segment's child is the parent itself", {-1, 0, -1, -1, -1}, 1, true},
        {"segment already on the parent's chain", {1, 2, -1, -1, -1}, 2, true},
        {"segment's own chain loops", {-1, -1, 3, 2, -1}, 2, true},
        {"a separate chain hangs below", {1, -1, 3, 4, -1}, 2, false},
    };
    // In the first case 0 leads to 1 and 2 leads through 3 back to 0; hanging 2 below the tail 1
    // would close the loop 0, 1, 2, 3, 0.
    for (const Case& c : cases) {
        QzSegment segs[5] = {};
        for (int i = 0; i < 5; i++)
            segs[i].child = c.child[i] >= 0 ? &segs[c.child[i]] : nullptr;
        QzSegment* result = qz_link_segment(&segs[0], &segs[c.segment]);
        if (c.refused) {
            EXPECT_EQ(result, nullptr) << c.name;
            // Comparing all five links and flags with the table catches a refusal that comes after
            // a partial change.
            for (int i = 0; i < 5; i++) {
                EXPECT_EQ(segs[i].child, c.child[i] >= 0 ? &segs[c.child[i]] : nullptr) << c.name << " " << i;
                EXPECT_EQ(segs[i].flags & QZ_SEG_LINKED, 0u) << c.name << " " << i;
            }
        } else {
            // The parent's chain ends at segment 1, so that is the segment returned and the one
            // that gains segment 2 as its child.
            EXPECT_EQ(result, &segs[1]) << c.name;
            EXPECT_EQ(segs[1].child, &segs[2]) << c.name;
            EXPECT_NE(segs[2].flags & QZ_SEG_LINKED, 0u) << c.name;
        }
    }
}

// One instance over five segments, with the flag words kept in an array of the instance and
// indexed by segment. Googletest constructs the fixture anew for each test, so links and flags set
// in one do not reach the next.
class CoreInstanceSegments : public testing::Test {
protected:
    void SetUp() override
    {
        // Segment 2 has no name, so a search for wing_right has to pass over a null pointer.
        static const char* names[5] = {"body", "wing_left", nullptr, "wing_right", "wheel"};
        for (int i = 0; i < 5; i++) {
            segs[i].index = i;
            // The names are string literals behind a non-const pointer: they must be neither
            // written to nor freed.
            segs[i].name = const_cast<char*>(names[i]);
        }
        obj.segments = segs;
        obj.segment_count = 5;
        inst.object = &obj;
        inst.segment_flags = flags;
    }
    QzSegment segs[5] = {};
    QzObject obj = {};
    QzInstance inst = {};
    uint32_t flags[5] = {};
};

TEST_F(CoreInstanceSegments, FindByPrefix)
{
    EXPECT_EQ(qz_find_segment(&inst, "wing"), &segs[1]);  // first in array order
    EXPECT_EQ(qz_find_segment(&inst, "wing_r"), &segs[3]);
    EXPECT_EQ(qz_find_segment(&inst, "wh"), &segs[4]);
    // The query must be a prefix of the name, not the other way round: "body" is shorter than
    // "bodywork" and does not match.
    EXPECT_EQ(qz_find_segment(&inst, "bodywork"), nullptr);
    EXPECT_EQ(qz_find_segment(&inst, ""), &segs[0]);  // the first named segment
    EXPECT_EQ(qz_find_segment(nullptr, "body"), nullptr);
}

TEST_F(CoreInstanceSegments, HideAndShowFollowTheChildChainOnly)
{
    segs[0].child = &segs[1];
    segs[1].child = &segs[2];
    segs[1].next = &segs[3];  // a sibling: not touched
    // Segment 4 is outside the chain, so this value must survive the hide call.
    flags[4] = 0x1;
    qz_hide_segment_tree(&inst, 0);
    EXPECT_EQ(flags[0], QZ_SEGMENT_HIDDEN);
    EXPECT_EQ(flags[1], QZ_SEGMENT_HIDDEN);
    EXPECT_EQ(flags[2], QZ_SEGMENT_HIDDEN);
    EXPECT_EQ(flags[3], 0u);
    EXPECT_EQ(flags[4], 0x1u);
    // Starting at segment 1 clears 1 and 2 and leaves their parent hidden.
    qz_show_segment_tree(&inst, 1);
    EXPECT_EQ(flags[0], QZ_SEGMENT_HIDDEN);
    EXPECT_EQ(flags[1], 0u);
    EXPECT_EQ(flags[2], 0u);
    qz_show_segment(&inst, 0);
    EXPECT_EQ(flags[0], 0u);
    // The whole word reads zero afterwards, so the 0x1 stored earlier is gone too.
    qz_show_segment(&inst, 4);
    EXPECT_EQ(flags[4], 0u);

    // A cycle read from a file stops after one pass over the segments.
    segs[2].child = &segs[0];
    qz_hide_segment_tree(&inst, 0);
    EXPECT_EQ(flags[2], QZ_SEGMENT_HIDDEN);
    // The flag array has five words, so index 7 would fall outside it.
    qz_hide_segment_tree(&inst, 7);  // out of range: nothing
}

TEST(CoreObjects, VertexIndexRoundTripAndFreeingData)
{
    QzVertex vs[6] = {};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(qz_vertex_index(vs, qz_vertex_at(vs, i)), i);
    // Pins the step to one whole vertex; the round trip alone would also pass with any other
    // consistent step.
    EXPECT_EQ(qz_vertex_at(vs, 4), &vs[4]);

    QzSegment* s = qz_alloc_segment();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->vertex_count, 0);
    // Name, faces and vertices come from the C heap because the segment gives them up in
    // qz_free_segment_data; the test does not free them itself.
    s->name = strdup("seg");
    s->faces = static_cast<QzFace*>(std::calloc(2, sizeof(QzFace)));
    s->vertices = static_cast<QzVertex*>(std::calloc(2, sizeof(QzVertex)));
    // The block is never read as keyframes; just its address is compared.
    QzKeyframe* keys = reinterpret_cast<QzKeyframe*>(std::malloc(16));
    s->rotation_keys = keys;
    qz_free_segment_data(s);
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(s->faces, nullptr);
    EXPECT_EQ(s->vertices, nullptr);
    EXPECT_EQ(s->view_vertices, nullptr);
    EXPECT_EQ(s->rotation_keys, keys);  // the key arrays stay
    std::free(keys);
    // Freeing the data leaves the segment structure itself allocated, so it is released
    // separately, after the last check of its fields.
    std::free(s);
    QzObject* o = qz_alloc_object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->segments, nullptr);
    std::free(o);
}

TEST(CoreObjects, FaceFieldsCarryFloatBits)
{
    QzFace f = {};
    // The integer field stores the float's bit pattern, not a converted number, so 0.75 comes back
    // unchanged instead of being cut to 0.
    f.u[1] = qz_float_bits(0.75f);
    EXPECT_EQ(qz_bits_float(f.u[1]), 0.75f);
    // The same kind of field can hold 16.16 fixed point: 63 x 65536 = 4128768, well within 32
    // bits.
    f.shade[0] = 63 << 16;
    EXPECT_EQ(f.shade[0], 4128768);
}

}  // namespace
