/*
 * Turns annotations into a compact one-line text, so that the C++ codec and the Python one can be
 * compared as strings. markupDescribe joins the annotations of a list and calls the geometry and
 * style helpers for each. Values are reduced to what the format can store, so a difference in the
 * text means a difference the format should have kept.
 */
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "markup/annotation/MUAnnotation.h"
#include "markup/encoding/MUEncoding.h"
#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/geometry/MUPolyGeometry.h"

// A text of an annotation's values as the format keeps them (numbers at
// float32 precision), the same text the python reader prints.
namespace tervio::test {

// Nine significant digits are enough to tell any two float32 values apart. The detour through
// float drops what the format cannot hold: 0.1 prints as 0.100000001.
inline std::string markupNumber(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", double(float(v)));
    return buf;
}

// A letter for the kind, a count where the size varies, then the numbers, as in "R 0 0 10 10". A
// kind not listed here gives an empty text.
inline std::string markupDescribeGeometry(const MUGeometry& g) {
    std::string s;
    auto nums = [&](std::initializer_list<double> vs) {
        for (double v : vs)
            s += " " + markupNumber(v);
    };
    if (auto p = dynamic_cast<const MUPointGeometry*>(&g)) {
        s = "P";
        nums({p->point().x, p->point().y});
    } else if (auto r = dynamic_cast<const MURectGeometry*>(&g)) {
        KSGRect b = r->boundingRect();
        s = "R";
        nums({b.origin.x, b.origin.y, b.size.width, b.size.height});
    } else if (auto e = dynamic_cast<const MUEllipseGeometry*>(&g)) {
        s = "E";
        nums({e->center().x, e->center().y, e->radiusX(), e->radiusY()});
    } else if (auto l = dynamic_cast<const MUPolyGeometry*>(&g)) {
        s = "L " + std::to_string(l->count());
        for (uint64_t i = 0; i < l->count(); ++i)
            nums({l->points()[i].x, l->points()[i].y});
    } else if (auto z = dynamic_cast<const MUBezierGeometry*>(&g)) {
        s = "Z " + std::to_string(z->count());
        for (uint64_t i = 0; i < z->count(); ++i) {
            const MUBezierPoint& b = z->bezierPoints()[i];
            nums({b.point.x, b.point.y, b.cp1.x, b.cp1.y, b.cp2.x, b.cp2.y, b.reserved});
        }
    } else if (auto c = dynamic_cast<const MUCollectionGeometry*>(&g)) {
        // Members are described by recursion, each in brackets, so nesting stays visible; an empty
        // collection is "C 0".
        s = "C " + std::to_string(c->geometryCount());
        for (const auto& m : c->geometries())
            s += " [" + markupDescribeGeometry(*m) + "]";
    }
    return s;
}

inline std::string markupHex(const std::string& bytes) {
    std::string out;
    char buf[3];
    // The loop variable is unsigned because a signed char such as 0xC3 would be widened to a
    // negative int and print as ffffffc3, cut to "ff" by the small buffer.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

inline std::string markupDescribeStyle(const MUAnnotationStyle* style) {
    std::string s = "{";
    bool first = true;
    if (style) {
        for (const auto& [id, value] : style->styles()) {
            // Other IDs have no value in the format, so printing them would make a drawing differ
            // from its own round trip.
            if (id < 1 || id > 12)
                continue;
            std::string v;
            if (auto n = std::get_if<MUStyleNumber>(&value)) {
                // The ID decides how a number is printed, not the way it was set, because the ID
                // also fixes its form in the format.
                if (id == 1 || id == 6 || id == 12)
                    v = n->asBoolean() ? "b1" : "b0";
                else if (id == 5)
                    v = "i" + std::to_string(n->asInteger());
                else
                    v = "f" + markupNumber(n->asDouble());
            } else if (auto c = std::get_if<platform::Color>(&value)) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "c%08x", MUPackedColor(*c));
                v = buf;
            } else if (auto t = std::get_if<std::string>(&value)) {
                // Hex keeps commas, braces and line breaks in a text from disturbing the one-line
                // form.
                v = "t" + markupHex(*t);
            } else {
                // Shows only that an image is there; a difference in its pixels goes unnoticed.
                v = "image";
            }
            s += (first ? "" : ",") + std::to_string(id) + ":" + v;
            first = false;
        }
    }
    return s + "}";
}

// The box of kOneBoxHex reads "A3 z=0 r=0 g=<R 10 20 100 50> s={4:f3}". A missing geometry leaves
// g=<> and a missing style prints {}, the same as an empty one.
inline std::string markupDescribe(const MUAnnotation& a) {
    return "A" + std::to_string(MUAnnotationEncodingType(a)) + " z=" + std::to_string(a.zOrder()) +
           " r=" + markupNumber(a.rotateAngle()) + " g=<" +
           (a.geometry() ? markupDescribeGeometry(*a.geometry()) : std::string()) +
           "> s=" + markupDescribeStyle(a.style().get());
}

inline std::string markupDescribe(const std::vector<std::shared_ptr<MUAnnotation>>& list) {
    std::string s;
    for (size_t i = 0; i < list.size(); ++i)
        s += (i ? " | " : "") + markupDescribe(*list[i]);
    return s;
}

} // namespace tervio::test
