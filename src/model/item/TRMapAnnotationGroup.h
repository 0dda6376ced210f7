#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "model/item/TRMapAnnotation.h"

// One marker standing for point items whose icons would overlap at the
// current zoom. One member, the key member, lends the group its icon and
// place. Each member's group field points back here while it is a member,
// so groups are made with std::make_shared.
class TRMapAnnotationGroup : public TRMapAnnotation, public TRMapItemGroup {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Annotation type 50, no members.
    TRMapAnnotationGroup();
    // The annotation type given is kept.
    TRMapAnnotationGroup(TRLocationCoordinate coordinate, TRCoordinateType type,
                         TRAnnotationType annotationType);

    // The localized "Placemark_TT_Group_Format" with the member count.
    std::optional<std::string> title() const override;
    // The first titled member's title; with a second one, "first, second"
    // and the localized end text.
    std::optional<std::string> subtitle() const override;

    bool isGroup() const override { return true; }
    bool isAutoGroupingEnable() const override { return true; }

    // In the order they joined.
    const std::vector<std::shared_ptr<TRMapItem>>& members() const { return members_; }
    uint64_t memberCount() const override { return members_.size(); }
    bool isEmpty() const { return members_.empty(); }
    bool containsMember(const std::shared_ptr<TRMapItem>& item) const override;
    std::shared_ptr<TRMapItem> keyMember() const { return keyMember_; }
    // A member becomes the key: the group takes its rect and sits at the
    // rect's centre. Null leaves rect and place as they are.
    void setKeyMember(const std::shared_ptr<TRMapItem>& member);

    // An item already in another group leaves that group first. A group
    // added hands over all its members and is left empty.
    void addMemberUpdateBoundingRect(const std::shared_ptr<TRMapItem>& item, bool update);
    void addMember(const std::shared_ptr<TRMapItem>& item) {
        addMemberUpdateBoundingRect(item, false);
    }
    void addMembersUpdateBoundingRect(const std::vector<std::shared_ptr<TRMapItem>>& items,
                                      bool update);
    void addMembers(const std::vector<std::shared_ptr<TRMapItem>>& items) {
        addMembersUpdateBoundingRect(items, false);
    }
    void removeMemberUpdateBoundingRect(const std::shared_ptr<TRMapItem>& item,
                                        bool update) override;
    void removeMember(const std::shared_ptr<TRMapItem>& item) {
        removeMemberUpdateBoundingRect(item, false);
    }
    void removeMembersUpdateBoundingRect(const std::vector<std::shared_ptr<TRMapItem>>& items,
                                         bool update);
    void removeMembers(const std::vector<std::shared_ptr<TRMapItem>>& items) {
        removeMembersUpdateBoundingRect(items, false);
    }
    // Rect and place stay.
    void clearAllmembers();
    // The union of the members' rects; the group moves to its centre.
    void updateBoundingRectForAllMembers();

    // The cached rect, converted when the projection changed since.
    TRMapRect boundingMapRect() const override;
    void setBoundingMapRect(const TRMapRect& rect);
    // The key member's rect, else the group's own point.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;

    bool needAutoGroupWithItemGroupClassAtStandardZoomScale(const std::shared_ptr<TRMapItem>& other,
                                                            const TRItemClass** groupClass,
                                                            double zoomScale) const override;

    // The key member's icon.
    std::shared_ptr<TRImage> iconForMap() const override;

    std::string debugDescription() const override;

private:
    std::shared_ptr<TRMapItem> selfAsItem();
    void insertMember(const std::shared_ptr<TRMapItem>& item);
    // The group moves to the centre of the rect in the current projection.
    void moveToCenterOfRect(const TRMapRect& rect);

    std::vector<std::shared_ptr<TRMapItem>> members_;
    std::unordered_set<std::shared_ptr<TRItem>, TRItemPointerHash, TRItemPointerEqual> index_;
    std::shared_ptr<TRMapItem> keyMember_;
    mutable TRMapRect rect_ = TRMapRectNull;
    mutable TRMapProjectionID rectProjection_ = TRMapProjectionIDUndefined;
};
