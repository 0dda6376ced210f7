/*
 * Decides which gesture recognisers win the touches on the screen and what the views get to see of
 * those touches. A touch event enters through dispatch, which gives the recognisers their touches
 * first and then delivers, holds back or drops the touches for the views. A handler moves its
 * recogniser with setState, and a move out of possible into began or ended must be granted by the
 * one shared arena. An outcome can release recognisers that wait for a failure and touches that
 * were held. Resets wait until depth_ shows that no dispatch is still running.
 */
#include "ui/GestureRecognizer.h"

#include <algorithm>
#include <map>

#include "platform/Format.h"
#include "ui/Control.h"
#include "ui/GestureRecognizers.h"
#include "ui/View.h"

namespace platform {

namespace {

bool grIsTerminal(GestureRecognizerState state) {
    return state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled ||
           state == GestureRecognizerState::Failed;
}

bool grIsEndPhase(TouchPhase phase) {
    return phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
}

} // namespace

// The recognisers taking part in the touches on the screen, the touches'
// way to their views, and the rules between recognisers: who waits for whose
// failure, who stops whom on recognising, and which touches the views see
// now, later, or as cancelled.
class GestureArena {
public:
    // Never deleted, so a recogniser destroyed while the process exits can still reach it from its
    // destructor.
    static GestureArena& shared() {
        static GestureArena* arena = new GestureArena();
        return *arena;
    }

    void dispatch(TouchPhase phase, const TouchList& touches, const Event& event,
                  const GestureRecognizer::TouchDelivery& deliver);
    // A recogniser tries to recognise (possible -> began or ended).
    void attemptRecognition(GestureRecognizer& recognizer, GestureRecognizerState to);
    void recognizerFailed(GestureRecognizer& recognizer);
    void recognizerMoved(GestureRecognizer& recognizer);
    // Inside a dispatch, a commit or another settle the depth is above zero and this does nothing;
    // the outermost call settles once its own work is done.
    void settleIfIdle() {
        if (depth_ == 0)
            settle();
    }
    void forget(GestureRecognizer* recognizer);
    // A recogniser whose state moved outside a touch dispatch (a timer, a
    // switch) is taken in, so that it is reset like the others.
    void track(GestureRecognizer& recognizer);

private:
    // One touch's way to its view, kept from its began phase until the finger is up and the view
    // is done with it. The recognisers are chosen once, at the start, so later phases do not ask
    // their delegates again.
    struct Route {
        std::weak_ptr<Touch> touch;
        std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
        GestureRecognizer::TouchDelivery deliver;
        bool beganDelivered = false;
        bool finished = false; // the view saw the end, or never will
        bool taken = false;    // a recogniser took the touch from the view
        // Phases the view has not seen yet, in order of arrival.
        std::vector<std::pair<TouchPhase, Event>> held;
        std::unique_ptr<Event> lastEvent;
    };

    bool waitsFor(GestureRecognizer& waiter, GestureRecognizer& other) const;
    bool isWaiting(GestureRecognizer& recognizer) const;
    bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
    bool blocked(GestureRecognizer& recognizer) const;
    bool refusedByTouchedControl(GestureRecognizer& recognizer) const;
    void recognized(GestureRecognizer& recognizer);
    void commitPending();
    void failRecognizer(GestureRecognizer& recognizer);
    void takeTouches(GestureRecognizer& recognizer);
    bool entryHeld(const Route& route, TouchPhase phase) const;
    void flushHeld();
    void deliverRoute(Route& route, TouchPhase phase, const Event& event);
    void settle();
    std::vector<std::shared_ptr<GestureRecognizer>> activeRecognizers() const;

    // The address is only a key; whether the touch still exists is known from the weak pointer in
    // the route.
    std::map<const Touch*, Route> routes_;
    std::vector<std::weak_ptr<GestureRecognizer>> active_;
    // Runs parallel to active_, index by index, so both must grow and shrink together. The plain
    // addresses let a recogniser be found from its destructor, when weak pointers to it no longer
    // lock.
    std::vector<GestureRecognizer*> activeRaw_;
    int depth_ = 0;
};

// --- GestureRecognizer

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::GestureRecognizer(Action action) {
    addTargetAction(std::move(action));
}

GestureRecognizer::~GestureRecognizer() {
    GestureArena::shared().forget(this);
}

void GestureRecognizer::addTargetAction(Action action) {
    if (action)
        actions_.push_back(std::move(action));
}

void GestureRecognizer::removeAllTargetActions() {
    actions_.clear();
}

void GestureRecognizer::sendActions() {
    // An action may drop the last owner of the recogniser or change the list of actions. The
    // strong pointer and the copied list keep this loop valid; an action removed meanwhile still
    // runs this round.
    auto keep = weak_from_this().lock();
    auto actions = actions_;
    for (const auto& action : actions)
        action(*this);
}

// The state afterwards need not be the one asked for: leaving possible for began or ended is put
// to the arena, which may grant it, park it until another recogniser fails, or turn it into
// failed.
void GestureRecognizer::setState(GestureRecognizerState to) {
    if (pendingRecognition_) {
        // Recognised already, waiting for a failure: the gesture goes on
        // quietly; an end is remembered, a cancel or failure drops it.
        if (to == GestureRecognizerState::Ended)
            pendingState_ = to;
        else if (to == GestureRecognizerState::Cancelled || to == GestureRecognizerState::Failed) {
            // While parked, the state was still possible and nothing was reported, so this ends
            // without an action. The flag goes first, as recognizerFailed commits whatever is
            // still marked pending.
            pendingRecognition_ = false;
            state_ = GestureRecognizerState::Failed;
            GestureArena::shared().recognizerFailed(*this);
        }
        return;
    }
    GestureRecognizerState from = state_;
    // Changed may repeat, since each further movement of a continuous gesture reports again.
    if (to == from && to != GestureRecognizerState::Changed)
        return;
    if (from == GestureRecognizerState::Possible &&
        (to == GestureRecognizerState::Began || to == GestureRecognizerState::Ended)) {
        GestureArena::shared().attemptRecognition(*this, to);
        return;
    }
    if (grIsTerminal(from) && to != GestureRecognizerState::Possible) {
        KSLogError("gesture recogniser: state %d after the terminal state %d", int(to), int(from));
        return;
    }
    if (from == GestureRecognizerState::Possible && to == GestureRecognizerState::Changed)
        return;
    // A gesture that never began has nothing to cancel, so it fails silently and no action sees a
    // cancelled state.
    if (from == GestureRecognizerState::Possible && to == GestureRecognizerState::Cancelled)
        to = GestureRecognizerState::Failed;
    state_ = to;
    if (to == GestureRecognizerState::Failed || to == GestureRecognizerState::Cancelled) {
        if (to == GestureRecognizerState::Cancelled)
            sendActions();
        GestureArena::shared().recognizerFailed(*this);
        return;
    }
    // The actions run before the arena is told: with no dispatch running, recognizerMoved may
    // settle at once and put an ended recogniser without fingers back to possible, and the actions
    // would then read the wrong state.
    if (to == GestureRecognizerState::Changed || to == GestureRecognizerState::Ended)
        sendActions();
    GestureArena::shared().recognizerMoved(*this);
}

void GestureRecognizer::cancelOrFail() {
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Cancelled);
    else if (state_ == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    // Cancelled while still enabled. If fingers are down, the recogniser stays in its terminal
    // state until they lift, because settle resets only one whose touch list is empty.
    if (!enabled)
        cancelOrFail();
    enabled_ = enabled;
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this)
        return;
    failureRequirements_.push_back(other);
}

bool GestureRecognizer::requiresFailureOf(const GestureRecognizer& other) const {
    for (const auto& w : failureRequirements_) {
        // A required recogniser that was destroyed locks to null and matches nothing, so it no
        // longer holds this one back.
        if (w.lock().get() == &other)
            return true;
    }
    return false;
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (touches_.empty())
        return lastLocationInWindowTo(view);
    // The mean of the fingers still held: touches at (10, 20) and (30, 60) give (20, 40). The
    // empty list was handled above, so the division is never by zero.
    Point sum;
    for (const auto& touch : touches_) {
        Point p = touch->locationInView(view);
        sum.x += p.x;
        sum.y += p.y;
    }
    return Point{sum.x / double(touches_.size()), sum.y / double(touches_.size())};
}

Point GestureRecognizer::lastLocationInWindowTo(const View* view) const {
    // After the fingers lifted, the place they left.
    if (!view)
        return lastWindowLocation_;
    return view->convertPointFromView(lastWindowLocation_, nullptr);
}

// The index counts the touches still held, so it shifts down when an earlier finger lifts.
Point GestureRecognizer::locationOfTouchInView(uint64_t index, const View* view) const {
    if (index >= touches_.size()) {
        KSLogError("gesture recogniser: no touch at index %llu", (unsigned long long)index);
        return Point{};
    }
    return touches_[index]->locationInView(view);
}

uint64_t GestureRecognizer::numberOfTouches() const {
    return touches_.size();
}

void GestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void GestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    // Without a subclass's own rule, cancelled fingers end the gesture.
    cancelOrFail();
}

void GestureRecognizer::reset() {}

bool GestureRecognizer::canPreventGestureRecognizer(const GestureRecognizer& other) const {
    (void)other;
    return true;
}

bool GestureRecognizer::canBePreventedByGestureRecognizer(const GestureRecognizer& other) const {
    (void)other;
    return true;
}

bool GestureRecognizer::shouldRequireFailureOfGestureRecognizer(
    const GestureRecognizer& other) const {
    (void)other;
    return false;
}

bool GestureRecognizer::shouldBeRequiredToFailByGestureRecognizer(
    const GestureRecognizer& other) const {
    (void)other;
    return false;
}

// The touch must leave touches_ here, because dispatch skips ignored touches and would not remove
// it when it ends; the list would then never empty and settle could not reset the recogniser. It
// stays in gestureTouches_, so it still counts when rivals over the same finger are compared.
void GestureRecognizer::ignoreTouch(const std::shared_ptr<Touch>& touch) {
    auto it = std::find(touches_.begin(), touches_.end(), touch);
    if (it != touches_.end())
        touches_.erase(it);
    ignored_.push_back(touch);
}

void GestureRecognizer::attachToView(View* view) {
    // Cancelled before view_ changes, so the actions still see the view the gesture was made on.
    // Attaching to the same view again leaves a running gesture alone.
    if (view_ && view != view_)
        cancelOrFail();
    view_ = view;
}

void GestureRecognizer::resetToPossible() {
    // The subclass hook runs first, while the old state and touches can still be read. The state
    // is then written directly, without going through setState and back into the arena.
    reset();
    state_ = GestureRecognizerState::Possible;
    pendingRecognition_ = false;
    pendingState_ = GestureRecognizerState::Possible;
    touches_.clear();
    gestureTouches_.clear();
    ignored_.clear();
}

void GestureRecognizer::dispatchTouchEvent(TouchPhase phase, const TouchList& touches,
                                           const Event& event, const TouchDelivery& deliver) {
    GestureArena::shared().dispatch(phase, touches, event, deliver);
}

// --- GestureArena

std::vector<std::shared_ptr<GestureRecognizer>> GestureArena::activeRecognizers() const {
    // Strong pointers in a list of its own, so callers can run delegates and actions that change
    // active_ or release recognisers while they loop.
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const auto& w : active_) {
        if (auto r = w.lock())
            out.push_back(std::move(r));
    }
    return out;
}

void GestureArena::forget(GestureRecognizer* recognizer) {
    auto it = std::find(activeRaw_.begin(), activeRaw_.end(), recognizer);
    if (it != activeRaw_.end()) {
        active_.erase(active_.begin() + (it - activeRaw_.begin()));
        activeRaw_.erase(it);
    }
}

void GestureArena::track(GestureRecognizer& recognizer) {
    if (std::find(activeRaw_.begin(), activeRaw_.end(), &recognizer) != activeRaw_.end())
        return;
    // A recogniser that no shared pointer owns cannot be held weakly and is left out, so settle
    // does not reset it.
    auto shared = recognizer.weak_from_this().lock();
    if (!shared)
        return;
    active_.push_back(shared);
    activeRaw_.push_back(&recognizer);
}

void GestureArena::dispatch(TouchPhase phase, const TouchList& touches, const Event& event,
                            const GestureRecognizer::TouchDelivery& deliver) {
    if (phase == TouchPhase::Stationary)
        return;
    // Held up for the whole event, so a recogniser that finishes in its handler keeps its final
    // state until the others and the views have been served.
    ++depth_;
    // New fingers: the recognisers of the hit view and its ancestors that
    // are on, not finished with this gesture, and whose delegate takes the
    // touch.
    if (phase == TouchPhase::Began) {
        for (const auto& touch : touches) {
            Route route;
            route.touch = touch;
            route.deliver = deliver;
            for (const auto& r : touch->gestureRecognizers()) {
                if (!r || !r->isEnabled() || grIsTerminal(r->state()))
                    continue;
                if (auto delegate = r->delegate();
                    delegate && !delegate->gestureRecognizerShouldReceiveTouch(*r, *touch))
                    continue;
                route.recognizers.push_back(r);
                if (std::find(activeRaw_.begin(), activeRaw_.end(), r.get()) == activeRaw_.end()) {
                    active_.push_back(r);
                    activeRaw_.push_back(r.get());
                }
            }
            routes_[touch.get()] = std::move(route);
        }
    }
    // The recognisers first, each with its share of the touches, in the
    // order they were found (deepest view first).
    std::vector<std::shared_ptr<GestureRecognizer>> order;
    // Groups the touches by recogniser, for one handler call each. If touch 1 lists P and Q and
    // touch 2 lists Q, the order is P, Q; P gets touch 1 and Q gets both.
    std::map<GestureRecognizer*, TouchList> shares;
    for (const auto& touch : touches) {
        auto it = routes_.find(touch.get());
        if (it == routes_.end())
            continue;
        // Kept for takeTouches, which may have to send the view a cancel when no touch event is at
        // hand.
        it->second.lastEvent = std::make_unique<Event>(event);
        for (const auto& w : it->second.recognizers) {
            auto r = w.lock();
            if (!r)
                continue;
            if (std::find(r->ignored_.begin(), r->ignored_.end(), touch) != r->ignored_.end())
                continue;
            if (!shares.count(r.get()))
                order.push_back(r);
            shares[r.get()].push_back(touch);
        }
    }
    for (const auto& r : order) {
        const TouchList& share = shares[r.get()];
        // Noted even for a finished recogniser; the last touch of the share wins. locationInView
        // falls back on it once the fingers have lifted.
        for (const auto& touch : share)
            r->lastWindowLocation_ = touch->windowLocation();
        // Read anew for each recogniser, since a handler that ran earlier in this loop may have
        // recognised and failed this one.
        bool live = !grIsTerminal(r->state()) && r->isEnabled();
        switch (phase) {
        case TouchPhase::Began:
            if (live) {
                // Added before the handler runs, so that a location asked for in touchesBegan
                // already counts the new fingers.
                r->touches_.insert(r->touches_.end(), share.begin(), share.end());
                r->gestureTouches_.insert(r->gestureTouches_.end(), share.begin(), share.end());
                r->touchesBegan(share, event);
            }
            break;
        case TouchPhase::Moved:
            if (live)
                r->touchesMoved(share, event);
            break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            if (live) {
                if (phase == TouchPhase::Ended)
                    r->touchesEnded(share, event);
                else
                    r->touchesCancelled(share, event);
            }
            // The lifted fingers are removed after the handler, which can still measure them, and
            // also for recognisers that are no longer live, since settle waits for an empty list.
            for (const auto& touch : share) {
                auto it = std::find(r->touches_.begin(), r->touches_.end(), touch);
                if (it != r->touches_.end())
                    r->touches_.erase(it);
            }
            break;
        case TouchPhase::Stationary:
            break;
        }
    }
    // Then the views: now, held back for a recogniser that is still
    // deciding, or not at all once a recogniser took the touch.
    TouchList now;
    for (const auto& touch : touches) {
        auto it = routes_.find(touch.get());
        // A touch whose began phase did not pass through here has no route and goes straight to
        // its view.
        if (it == routes_.end()) {
            now.push_back(touch);
            continue;
        }
        Route& route = it->second;
        if (route.taken || route.finished)
            continue;
        // Once one phase is held, the later ones queue behind it, whatever the recognisers say
        // now; otherwise a view could see a move before its began.
        if (!route.held.empty() || entryHeld(route, phase)) {
            route.held.emplace_back(phase, event);
            continue;
        }
        if (phase == TouchPhase::Began)
            route.beganDelivered = true;
        if (grIsEndPhase(phase))
            route.finished = true;
        now.push_back(touch);
    }
    if (!now.empty() && deliver)
        deliver(phase, now, event);
    // Lowered first, or settleIfIdle would take this dispatch for one still running.
    --depth_;
    settleIfIdle();
}

// Only an enabled recogniser still in possible delays anything. With the default settings (began
// not delayed, ended delayed), began and moves pass at once and the end waits for the decision.
bool GestureArena::entryHeld(const Route& route, TouchPhase phase) const {
    for (const auto& w : route.recognizers) {
        auto r = w.lock();
        if (!r || r->state() != GestureRecognizerState::Possible || !r->isEnabled())
            continue;
        if (r->delaysTouchesBegan() || (r->delaysTouchesEnded() && grIsEndPhase(phase)))
            return true;
    }
    return false;
}

void GestureArena::deliverRoute(Route& route, TouchPhase phase, const Event& event) {
    auto touch = route.touch.lock();
    if (!touch || !route.deliver)
        return;
    // Both marks are set before the callback, so a recognition made inside it already knows what
    // the view has seen and does not add a cancel after an end.
    if (phase == TouchPhase::Began)
        route.beganDelivered = true;
    if (grIsEndPhase(phase))
        route.finished = true;
    route.deliver(phase, TouchList{touch}, event);
}

void GestureArena::flushHeld() {
    for (auto& [key, route] : routes_) {
        (void)key;
        while (!route.held.empty() && !route.taken && !route.finished) {
            // The end of a touch is held while its recogniser still
            // decides; earlier phases go through once nothing delays them.
            auto [phase, event] = route.held.front();
            bool heldNow = false;
            for (const auto& w : route.recognizers) {
                auto r = w.lock();
                if (!r || r->state() != GestureRecognizerState::Possible || !r->isEnabled())
                    continue;
                if (r->delaysTouchesBegan() || (r->delaysTouchesEnded() && grIsEndPhase(phase)))
                    heldNow = true;
            }
            if (heldNow)
                break;
            // Removed before delivery, so that a callback leading back here goes on with the next
            // phase and does not repeat this one.
            route.held.erase(route.held.begin());
            deliverRoute(route, phase, event);
        }
    }
}

// Any one of four sources is enough: the waiter's own list, its hook, the other's hook or the
// other's delegate. The relation has a direction; the waiter's delegate is not asked.
bool GestureArena::waitsFor(GestureRecognizer& waiter, GestureRecognizer& other) const {
    if (&waiter == &other)
        return false;
    if (waiter.requiresFailureOf(other) || waiter.shouldRequireFailureOfGestureRecognizer(other) ||
        other.shouldBeRequiredToFailByGestureRecognizer(waiter))
        return true;
    if (auto delegate = other.delegate();
        delegate &&
        delegate->gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(other, waiter))
        return true;
    return false;
}

// False means only that no one it waits for is still undecided. Such a recogniser may have
// recognised as well as failed, which commitPending tells apart.
bool GestureArena::isWaiting(GestureRecognizer& recognizer) const {
    // Only recognisers taking part can still recognise; one on another
    // view that saw none of these touches counts as failed.
    for (const auto& other : activeRecognizers()) {
        if (other.get() == &recognizer || !other->isEnabled())
            continue;
        if (other->state() == GestureRecognizerState::Possible && waitsFor(recognizer, *other))
            return true;
    }
    return false;
}

// Recognisers compete only over the same fingers: two gestures made with
// different fingers on unrelated views do not stop each other.
bool grShareTouches(const GestureRecognizer& a, const GestureRecognizer& b) {
    // Lifted fingers count too, so a gesture that recognises as its finger goes up still competes
    // with the others over that finger.
    for (const auto& touch : a.gestureTouches_) {
        if (std::find(b.gestureTouches_.begin(), b.gestureTouches_.end(), touch) !=
            b.gestureTouches_.end())
            return true;
    }
    return false;
}

// A yes from either delegate is enough; with no delegate on either side, the two exclude each
// other.
bool GestureArena::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
    if (auto d = a.delegate();
        d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(a, b))
        return true;
    if (auto d = b.delegate();
        d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(b, a))
        return true;
    return false;
}

bool GestureArena::blocked(GestureRecognizer& recognizer) const {
    for (const auto& other : activeRecognizers()) {
        if (other.get() == &recognizer)
            continue;
        // Only a gesture in progress blocks. One that has ended failed its rivals when it
        // recognised.
        bool running = other->state() == GestureRecognizerState::Began ||
                       other->state() == GestureRecognizerState::Changed;
        if (running && grShareTouches(*other, recognizer) && !simultaneous(*other, recognizer) &&
            other->canPreventGestureRecognizer(recognizer) &&
            recognizer.canBePreventedByGestureRecognizer(*other))
            return true;
    }
    return false;
}

bool GestureArena::refusedByTouchedControl(GestureRecognizer& recognizer) const {
    // Asks the control under each finger, which may lie deeper than the view the recogniser is
    // attached to. A touch on no view or on a plain view has no say.
    for (const auto& touch : recognizer.gestureTouches_) {
        auto* control = dynamic_cast<Control*>(touch->view());
        if (control && !control->gestureRecognizerShouldBegin(recognizer))
            return true;
    }
    return false;
}

void GestureArena::attemptRecognition(GestureRecognizer& recognizer, GestureRecognizerState to) {
    auto keep = recognizer.weak_from_this().lock();
    auto delegate = recognizer.delegate();
    // These questions are put once, at the first attempt. A recognition parked below is later
    // checked only for having been outranked or blocked.
    if ((delegate && !delegate->gestureRecognizerShouldBegin(recognizer)) ||
        refusedByTouchedControl(recognizer) || blocked(recognizer)) {
        recognizer.state_ = GestureRecognizerState::Failed;
        recognizerFailed(recognizer);
        return;
    }
    if (isWaiting(recognizer)) {
        // The state stays possible, so recognisers that wait for this one go on waiting. If A
        // needs B to fail and ends first, A is parked with ended; when B fails, commitPending
        // moves A to ended and runs its actions.
        recognizer.pendingRecognition_ = true;
        recognizer.pendingState_ = to;
        return;
    }
    // Written directly, since setState would lead back here. Rivals are failed and touches taken
    // before the actions run, so an action finds the contest decided.
    recognizer.state_ = to;
    recognized(recognizer);
    recognizer.sendActions();
    recognizerMoved(recognizer);
}

void GestureArena::recognized(GestureRecognizer& recognizer) {
    for (const auto& other : activeRecognizers()) {
        if (other.get() == &recognizer)
            continue;
        GestureRecognizerState s = other->state();
        // Those that wait for the winner fail even when they share no finger with it and even when
        // a delegate allows both at once. The rivals after this check lose only over common
        // fingers.
        if (s == GestureRecognizerState::Possible && waitsFor(*other, recognizer)) {
            failRecognizer(*other);
            continue;
        }
        if (grIsTerminal(s) || !grShareTouches(recognizer, *other) ||
            simultaneous(recognizer, *other) || !recognizer.canPreventGestureRecognizer(*other) ||
            !other->canBePreventedByGestureRecognizer(recognizer))
            continue;
        failRecognizer(*other);
    }
    if (recognizer.cancelsTouchesInView())
        takeTouches(recognizer);
}

// A parked recognition is dropped without an action; a gesture already running goes through
// cancelOrFail and reports its cancel.
void GestureArena::failRecognizer(GestureRecognizer& recognizer) {
    if (recognizer.pendingRecognition_) {
        recognizer.pendingRecognition_ = false;
        recognizer.state_ = GestureRecognizerState::Failed;
        recognizerFailed(recognizer);
        return;
    }
    recognizer.cancelOrFail();
}

void GestureArena::takeTouches(GestureRecognizer& recognizer) {
    for (const auto& touch : recognizer.gestureTouches_) {
        auto it = routes_.find(touch.get());
        if (it == routes_.end())
            continue;
        Route& route = it->second;
        if (route.taken)
            continue;
        route.taken = true;
        route.held.clear();
        // A cancel is owed only to a view that saw the touch begin and not end. If began was still
        // held, the view sees nothing of the touch at all. The event is copied because a dispatch
        // from inside the callback would replace lastEvent.
        if (route.beganDelivered && !route.finished && route.lastEvent) {
            Event event = *route.lastEvent;
            deliverRoute(route, TouchPhase::Cancelled, event);
        }
        route.finished = true;
    }
}

void GestureArena::recognizerFailed(GestureRecognizer& recognizer) {
    track(recognizer);
    // Parked recognisers are committed before held touches are released, so a new winner can still
    // take touches that would otherwise reach the view.
    commitPending();
    flushHeld();
    settleIfIdle();
}

void GestureArena::recognizerMoved(GestureRecognizer& recognizer) {
    track(recognizer);
    // A recogniser that has left possible no longer delays touches, so those it held up may go
    // through now.
    flushHeld();
    settleIfIdle();
}

void GestureArena::commitPending() {
    // A recognition here can fail others that wait for it; their failure
    // must not settle (and reset) the winner before its actions ran.
    ++depth_;
    // Settles one parked recogniser per round and starts over, because each result can decide
    // others. If C waits for B and B for A, A's failure lets B recognise, which fails C; if B is
    // blocked instead, C gets its turn in the next round.
    bool again = true;
    while (again) {
        again = false;
        for (const auto& r : activeRecognizers()) {
            if (!r->pendingRecognition_ || isWaiting(*r))
                continue;
            r->pendingRecognition_ = false;
            GestureRecognizerState to = r->pendingState_;
            // One it waited for recognised instead of failing: it lost.
            bool outranked = false;
            for (const auto& other : activeRecognizers()) {
                GestureRecognizerState s = other->state();
                if (other != r &&
                    (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
                     s == GestureRecognizerState::Ended) &&
                    waitsFor(*r, *other))
                    outranked = true;
            }
            if (outranked || blocked(*r)) {
                // No call to recognizerFailed here: the next round looks at those that waited for
                // this one, and both callers flush the held touches afterwards.
                r->state_ = GestureRecognizerState::Failed;
            } else {
                r->state_ = to;
                recognized(*r);
                r->sendActions();
            }
            again = true;
            break;
        }
    }
    --depth_;
}

// The order matters: parked recognitions first, then held touches, resets last. Once a winner is
// back in possible, a recogniser that waited for it could no longer tell that it had recognised.
void GestureArena::settle() {
    ++depth_;
    commitPending();
    flushHeld();
    // A recogniser that is done and holds no finger starts over.
    for (const auto& r : activeRecognizers()) {
        // With a finger still down the recogniser keeps its final state, so the rest of that touch
        // cannot start a second gesture.
        if (grIsTerminal(r->state()) && r->touches().empty() && !r->pendingRecognition_) {
            r->resetToPossible();
            forget(r.get());
        }
    }
    // Dead entries: weak pointers of destroyed recognisers.
    for (size_t i = active_.size(); i-- > 0;) {
        // Walked from the end, so that erasing does not shift the entries still to be visited.
        if (active_[i].expired()) {
            active_.erase(active_.begin() + i);
            activeRaw_.erase(activeRaw_.begin() + i);
        }
    }
    for (auto it = routes_.begin(); it != routes_.end();) {
        auto touch = it->second.touch.lock();
        bool down = touch && !grIsEndPhase(touch->phase());
        // A lifted touch whose end is still held keeps its route until that end is delivered or
        // dropped. A taken touch keeps its route while the finger is down; without it, dispatch
        // would pass the next move to a view that was already told of the cancel.
        if (!down && (it->second.finished || it->second.taken || !touch))
            it = routes_.erase(it);
        else
            ++it;
    }
    --depth_;
}

} // namespace platform
