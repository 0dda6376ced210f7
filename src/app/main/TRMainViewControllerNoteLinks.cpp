// Links of an item's note page that the program answers itself instead of
// loading them: property and field updates, map selections and the image
// properties of the item.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainNoteLinks.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "detail/properties/TRPropertyValueActions.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSNetExtensions.h"
#include "foundation/net/URLSession.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSStringURL.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/WebView.h"

namespace {

// The operation sent with the edit post after a field update: the first for items that can be on
// the map, the second for the rest.
constexpr uint32_t kNoteLinkReloadOnMap = 4;
constexpr uint32_t kNoteLinkRefreshPanel = 5;

// The new title and subtitle an "updatefield" link names; other names are
// ignored.
struct NoteLinkFields {
    // Unset means the link did not name the field, which then stays as it is. An empty text counts
    // as set and is written.
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    bool empty() const { return !title && !subtitle; }
};

// Names match without regard to case, but the map's keys differ by case, so one field can appear
// twice. The last in key order wins: of "TITLE" and "title", the value of "title" is kept.
NoteLinkFields noteLinkFieldsOfParameters(const std::map<std::string, std::string>& parameters) {
    NoteLinkFields fields;
    for (const auto& [name, value] : parameters) {
        if (KSString::caseInsensitiveEqualToString(name, "TITLE"))
            fields.title = value;
        else if (KSString::caseInsensitiveEqualToString(name, "SUBTITLE"))
            fields.subtitle = value;
    }
    return fields;
}

// Both fields in one transaction: a refused write leaves the store as it
// was, and the caller leaves the item as it was too.
bool noteLinkStoreFields(uint64_t itemID, const NoteLinkFields& fields, KSError* error) {
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        // A field that is not set is passed over. Each refused write puts its own text in the
        // error, so the log shows which of the two failed.
        if (fields.title && !dao.updateItemOfIDName(itemID, fields.title)) {
            KSSetError(e, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              TRUserDataDAOErrorDomain, 0, "The title was not stored", ""));
            return false;
        }
        if (fields.subtitle && !dao.updateItemOfIDDescription(itemID, fields.subtitle)) {
            KSSetError(e, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              TRUserDataDAOErrorDomain, 0, "The subtitle was not stored", ""));
            return false;
        }
        return true;
    });
}

// The log gets the detailed error, the user a general message.
void noteLinkShowFailure(TRMainViewController& main, const KSError& error) {
    KSLogError("Can not store the fields of a note link: %@", error);
    main.showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                   TRMainLocalizedString("Common_Error_MSG"));
}

void noteLinkUpdateFields(TRMainViewController& main, const std::shared_ptr<TRItem>& item,
                          const net::URLRequest& request) {
    // The fields are written by item ID, so an item that is not in the store has nothing to
    // update.
    if (!item || !item->isInDB())
        return;
    auto parameters = KSURLRequest::httpParams(request);
    if (!parameters)
        return;
    const NoteLinkFields fields = noteLinkFieldsOfParameters(*parameters);
    if (fields.empty())
        return;
    KSError error;
    // The store is written first and the item in memory after it. If the write fails, the function
    // leaves before the setters, and the two still agree.
    if (!noteLinkStoreFields(item->itemID(), fields, &error)) {
        noteLinkShowFailure(main, error);
        return;
    }
    if (fields.title)
        item->setTitle(fields.title);
    if (fields.subtitle)
        item->setSubtitle(fields.subtitle);
    // Both casts must succeed: a map item that does not support being shown gets the panel
    // refresh, like an item of any other kind.
    const bool onMap = std::dynamic_pointer_cast<TRMapItem>(item) &&
                       std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    main.postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        {item->itemID()}, item, onMap ? kNoteLinkReloadOnMap : kNoteLinkRefreshPanel);
}

void noteLinkUpdateSubtitle(TRMainViewController& main, const std::shared_ptr<TRItem>& item,
                            const net::URLRequest& request) {
    if (!item || !item->isInDB())
        return;
    auto parameters = KSURLRequest::httpParams(request);
    // Here the name must be exactly "val", in lower case. The test also protects at() below, which
    // would throw on a missing key.
    if (!parameters || !parameters->contains("val"))
        return;
    NoteLinkFields fields;
    fields.subtitle = parameters->at("val");
    KSError error;
    if (!noteLinkStoreFields(item->itemID(), fields, &error)) {
        noteLinkShowFailure(main, error);
        return;
    }
    // The new subtitle is set on the item alone; unlike the field update above, no edit post is
    // sent from here.
    item->setSubtitle(fields.subtitle);
}

// The text the request's parameters are read from, as the parameter reader
// takes it: the body of a POST, else the address after its first "?" up to
// the next "#".
std::string noteLinkParameterText(const net::URLRequest& request) {
    if (KSString::caseInsensitiveEqualToString(request.httpMethod(), "post")) {
        const auto& body = request.httpBody();
        return std::string(body.begin(), body.end());
    }
    const std::string& url = request.url();
    const size_t question = url.find('?');
    if (question == std::string::npos)
        return {};
    const size_t hash = url.find('#', question);
    return url.substr(question + 1,
                      hash == std::string::npos ? std::string::npos : hash - question - 1);
}

// Links that write the item take their values only when all of them decode.
bool noteLinkParametersUsable(const net::URLRequest& request) {
    // Checked before any writing link is carried out, so that a broken escape cannot put a damaged
    // or partial value into the item.
    if (TRMainNoteLinkParametersDecode(noteLinkParameterText(request)))
        return true;
    KSLogError("Ignored note link %@: a parameter does not decode", request.url());
    return false;
}

// "file" links with a "property_id" and one other parameter open the item's
// image properties at that property.
bool noteLinkIsImagePropertyLink(const TRMainNoteLinkParts& parts, uint64_t* propertyID) {
    // The parameter count must be exactly two; a "file" address with more or fewer is left to the
    // web view. The ID is written on success alone. Text without leading digits converts to 0,
    // which the caller turns away.
    if (!KSString::caseInsensitiveEqualToString(parts.scheme, "file"))
        return false;
    const auto parameters = KSString::httpParams(parts.query);
    auto found = parameters.find("property_id");
    if (parameters.size() != 2 || found == parameters.end())
        return false;
    *propertyID = std::strtoull(found->second.c_str(), nullptr, 10);
    return true;
}

} // namespace

// Returning true lets the web view load the request, false means it was dealt with or refused
// here. Links of the "trps" scheme are sorted by host first, then "file" links are tested for
// image properties; the remaining requests load as usual.
bool TRMainViewController::controllerWebViewNavigationTypeShouldStartLoadWithRequest(
    const Controller& controller, platform::WebView& webView,
    platform::WebNavigationType navigationType, const net::URLRequest& request) {
    (void)navigationType;
    const TRMainNoteLinkParts parts = TRMainNoteLinkPartsOfURL(request.url());
    const std::shared_ptr<TRItem> item = controller ? controller->item() : nullptr;
    if (KSString::caseInsensitiveEqualToString(parts.scheme, "trps")) {
        // These three hosts change the item, so their parameters must decode. "selectby" only
        // selects on the map and skips the check.
        const bool writes = parts.host == "updateproperty" || parts.host == "updatefield" ||
                            parts.host == "updatesubtitle";
        if (writes && !noteLinkParametersUsable(request))
            return false;
        if (parts.host == "updateproperty") {
            TRSetItemPropertiesFromLinkRequest(item, static_cast<TRBasicViewController*>(this),
                                               static_cast<platform::View*>(&webView), request);
            return false;
        }
        if (parts.host == "selectby") {
            if (m_mapViewManager)
                TRSelectFeaturesOfLinkRequest(*m_mapViewManager, request);
            return false;
        }
        if (parts.host == "updatefield") {
            noteLinkUpdateFields(*this, item, request);
            return false;
        }
        if (parts.host == "updatesubtitle") {
            noteLinkUpdateSubtitle(*this, item, request);
            return false;
        }
        // A "trps" link with a host not handled above is passed on to the web view.
        return true;
    }
    uint64_t propertyID = 0;
    if (!noteLinkIsImagePropertyLink(parts, &propertyID))
        return true;
    // The link has the form of an image property link, so it is not loaded even when its ID is 0
    // or the item is not stored.
    if (propertyID == 0 || !item || !item->isInDB())
        return false;
    // Filled inside the query and used after it, so that the presentation does not run within the
    // store's block. No result becomes an empty list.
    TRUserDataDAO::RelationList relations;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        relations = dao.customPropertyRelationsForItemOfIDOnlyPrivate(item->itemID(), false)
                        .value_or(TRUserDataDAO::RelationList{});
    });
    TRPresentImagePropertiesWithMarkup(relations, propertyID, selfAs<TRBasicViewController>(),
                                       nullptr);
    return false;
}
