/*
 * Holds map items together behind one marker and keeps its rect and place in step with them. Items
 * come in through addMemberUpdateBoundingRect, which takes a point item out of its former group
 * before insertMember records it, and leave through removeMemberUpdateBoundingRect or
 * clearAllmembers. members_ keeps the order and index_ answers lookups, so both have to change
 * together. The key member supplies the first rect; the update flag widens it or computes it again
 * over the members. rect_ belongs to the projection in rectProjection_, and boundingMapRect
 * converts it when the current projection differs.
 */
#include "model/item/TRMapAnnotationGroup.h"

#include <typeinfo>

#include "geometry/regions/TRProjectedCoordinates.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// The static is built on the first call and its initializer asks the parent for its class, so the
// parent's record exists first whatever the order of static initialization.
const TRItemClass& TRMapAnnotationGroup::classObject() {
    static const TRItemClass cls{"TRMapAnnotationGroup", &TRMapAnnotation::classObject(),
                                 &TRItemClassMake<TRMapAnnotationGroup>};
    return cls;
}

TRMapAnnotationGroup::TRMapAnnotationGroup() {
    setAnnotationType(TRAnnotationTypeGroup);
}

TRMapAnnotationGroup::TRMapAnnotationGroup(TRLocationCoordinate coordinate, TRCoordinateType type,
                                           TRAnnotationType annotationType)
    : TRMapAnnotation(coordinate, type, annotationType) {}

std::optional<std::string> TRMapAnnotationGroup::title() const {
    return KSFormat(localized("Placemark_TT_Group_Format"), (unsigned long)members_.size());
}

// Stops at the second titled member: titles "A", "", "B", "C" give "A, B" plus the end text, and
// the last member is not asked. With no titled member the optional stays empty.
std::optional<std::string> TRMapAnnotationGroup::subtitle() const {
    std::optional<std::string> first;
    for (const auto& member : members_) {
        std::optional<std::string> t = member->title();
        if (!t || t->empty())
            continue;
        if (!first) {
            first = *t;
            continue;
        }
        return *first + KSFormat(", %@%@", *t, localized("Placemark_MSG_Group_end"));
    }
    return first;
}

bool TRMapAnnotationGroup::containsMember(const std::shared_ptr<TRMapItem>& item) const {
    return item && index_.count(item) != 0;
}

// Null unless a shared_ptr owns the group, so during construction or for a group on the stack
// insertMember would set no back reference.
std::shared_ptr<TRMapItem> TRMapAnnotationGroup::selfAsItem() {
    return std::static_pointer_cast<TRMapItem>(weak_from_this().lock());
}

void TRMapAnnotationGroup::moveToCenterOfRect(const TRMapRect& rect) {
    TRCoordinate2D centre = TRCoordinate2DForMapPointInProjection(
        TRCurrentMapProjectionID.load(), 0, TRMapRectGetMidX(rect), TRMapRectGetMidY(rect));
    setRecordCoordinateRecordType(centre.latlng, centre.type);
}

void TRMapAnnotationGroup::setKeyMember(const std::shared_ptr<TRMapItem>& member) {
    keyMember_ = member;
    if (!member)
        return;
    // The rect is stored first because that also records the current projection, in which
    // moveToCenterOfRect then reads rect_.
    setBoundingMapRect(member->boundingMapRect());
    moveToCenterOfRect(rect_);
}

void TRMapAnnotationGroup::insertMember(const std::shared_ptr<TRMapItem>& item) {
    // The index refuses an item equal to one already held, so members_ gets no second entry. The
    // back reference is set either way.
    if (index_.insert(item).second)
        members_.push_back(item);
    item->setGroup(selfAsItem());
}

void TRMapAnnotationGroup::addMemberUpdateBoundingRect(const std::shared_ptr<TRMapItem>& item,
                                                       bool update) {
    if (!item || item.get() == this)
        return;
    if (auto* other = dynamic_cast<TRMapAnnotationGroup*>(item.get())) {
        // insertMember points each member's group here, so the other group only has to drop its
        // lists and needs no removal one by one.
        for (const auto& member : other->members_)
            insertMember(member);
        other->members_.clear();
        other->index_.clear();
    } else {
        // A member shows in one group only: leaving the old one keeps its
        // count and members right and drops its back reference there.
        std::shared_ptr<TRMapItem> previous = item->group();
        // An item already in this group is not taken out, so it keeps its position in members_
        // and, if it is the key, that role.
        if (previous && previous.get() != this) {
            if (auto* previousGroup = dynamic_cast<TRMapItemGroup*>(previous.get()))
                previousGroup->removeMemberUpdateBoundingRect(item, false);
        }
        insertMember(item);
    }
    // Without a key the first member takes the role and brings its own rect, so update has no
    // effect on this call.
    if (!keyMember_) {
        if (!members_.empty())
            setKeyMember(members_.front());
    } else if (update) {
        setBoundingMapRect(TRMapRectNearestUnion(boundingMapRect(), item->boundingMapRect()));
        moveToCenterOfRect(rect_);
    }
}

void TRMapAnnotationGroup::addMembersUpdateBoundingRect(
    const std::vector<std::shared_ptr<TRMapItem>>& items, bool update) {
    for (const auto& item : items)
        addMemberUpdateBoundingRect(item, update);
}

void TRMapAnnotationGroup::removeMemberUpdateBoundingRect(const std::shared_ptr<TRMapItem>& item,
                                                          bool update) {
    if (!item)
        return;
    if (keyMember_ && keyMember_->isEqual(*item))
        keyMember_ = nullptr;
    // Only a reference to this group is cleared; an item that belongs to another group by now
    // keeps that one.
    if (item->group().get() == this)
        item->setGroup(nullptr);
    if (index_.erase(item) != 0) {
        std::erase_if(members_, [&](const auto& m) { return m->isEqual(*item); });
    }
    // The new key is picked after the erase, or the removed item could be chosen again.
    // setKeyMember also resets the rect to the new key's own, so only update makes it span the
    // other members again.
    if (!members_.empty() && !keyMember_)
        setKeyMember(members_.front());
    if (update)
        updateBoundingRectForAllMembers();
}

void TRMapAnnotationGroup::removeMembersUpdateBoundingRect(
    const std::vector<std::shared_ptr<TRMapItem>>& items, bool update) {
    // Passing false puts off the union: taking 3 of 10 members out computes it once, over the 7
    // left.
    for (const auto& item : items)
        removeMemberUpdateBoundingRect(item, false);
    if (update)
        updateBoundingRectForAllMembers();
}

void TRMapAnnotationGroup::clearAllmembers() {
    for (const auto& member : members_) {
        if (member->group().get() == this)
            member->setGroup(nullptr);
    }
    members_.clear();
    index_.clear();
    keyMember_ = nullptr;
}

void TRMapAnnotationGroup::updateBoundingRectForAllMembers() {
    setBoundingMapRect(TRMapItem::unionAllBoundingRectOfItems(members_));
    // A null rect has no centre, so the group then stays at its last place.
    if (!TRMapRectIsNull(rect_))
        moveToCenterOfRect(rect_);
}

TRMapRect TRMapAnnotationGroup::boundingMapRect() const {
    TRMapProjectionID current = TRCurrentMapProjectionID.load();
    if (rectProjection_ == current)
        return rect_;
    if (TRMapRectIsNull(rect_) || rectProjection_ == TRMapProjectionIDUndefined)
        return rect_;
    // The rect goes through a coordinate region, which ties the two projections together. Storing
    // the result with its projection, in mutable fields, lets the next call return at the first
    // check.
    TRCoordinateRegionWithType region =
        TRCoordinateRegionWithTypeForMapRectInProjection(rectProjection_, 0, rect_);
    rect_ = TRMapRectForCoordinateRegionInProjection(region.type, current, 0, region.region);
    rectProjection_ = current;
    return rect_;
}

void TRMapAnnotationGroup::setBoundingMapRect(const TRMapRect& rect) {
    rect_ = rect;
    rectProjection_ = TRCurrentMapProjectionID.load();
}

TRMapRect TRMapAnnotationGroup::boundingMapRectForProjection(TRMapProjectionID projection) const {
    if (keyMember_)
        return keyMember_->boundingMapRectForProjection(projection);
    return TRMapAnnotation::boundingMapRectForProjection(projection);
}

bool TRMapAnnotationGroup::needAutoGroupWithItemGroupClassAtStandardZoomScale(
    const std::shared_ptr<TRMapItem>& other, const TRItemClass** groupClass,
    double zoomScale) const {
    if (!other)
        return false;
    // The question goes to the point item with the roles swapped, so its class decides about
    // joining a group. The group must be owned by a shared_ptr to pass itself on; otherwise the
    // answer is false.
    if (!other->isGroup()) {
        auto self = std::static_pointer_cast<TRMapItem>(
            std::const_pointer_cast<TRItem>(weak_from_this().lock()));
        return self && other->needAutoGroupWithItemGroupClassAtStandardZoomScale(self, groupClass,
                                                                                 zoomScale);
    }
    const auto& otherItem = *other;
    // typeid compares the dynamic types, so a group of a derived class does not merge with this
    // one. This return leaves groupClass unwritten, while a failed rect test sets it to null.
    if (other.get() == this || typeid(otherItem) != typeid(*this))
        return false;
    bool merge = TRMapRectIntersectsRect(autoGroupingMapRectForStandardZoomScale(zoomScale),
                                         other->autoGroupingMapRectForStandardZoomScale(zoomScale));
    if (groupClass)
        *groupClass = merge ? &itemClass() : nullptr;
    return merge;
}

std::shared_ptr<TRImage> TRMapAnnotationGroup::iconForMap() const {
    // The cast gives null both without a key and for a key that is no annotation, so either way
    // there is no icon.
    if (auto* key = dynamic_cast<const TRMapAnnotation*>(keyMember_.get()))
        return key->iconForMap();
    return nullptr;
}

std::string TRMapAnnotationGroup::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // Cuts the last character of the base text so that this block comes before the closing brace
    // added at the end. The base text must not be empty: pop_back on an empty string is undefined.
    text.pop_back();
    std::string lines = KSFormat("\tmembers: %lu\n\tkeyMember: %p\n",
                                 (unsigned long)members_.size(), (const void*)keyMember_.get());
    return text + debugBlock("TRMapAnnotationGroup", lines) + "\n}";
}
