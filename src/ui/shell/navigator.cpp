/*
 * Keeps a stack of screens inside one stacked widget, together with a process-wide table that maps
 * route names to builder functions. Named pushes look up a builder, create the screen and hand it
 * to the same push that takes ready-made widgets. A screen that leaves the stack passes through
 * finish, which schedules its deletion and announces its result; pushForResult turns that
 * announcement into a value a coroutine can await. Back arrows watch their screen and show
 * themselves according to whether the navigator around it can pop.
 */
#include "ui/shell/navigator.h"

#include "core/signal_wait.h"

#include <QHash>

#include "ui/widgets/widget_host.h"

namespace {
QHash<QString, Navigator::RouteBuilder>& table() {
    static QHash<QString, Navigator::RouteBuilder> t;
    return t;
}
// A QPointer, so navigatorKey returns null once the navigator is destroyed.
QPointer<Navigator>& globalNavigator() {
    static QPointer<Navigator> n;
    return n;
}
} // namespace

void Navigator::setRoute(const QString& name, RouteBuilder builder) {
    table().insert(name, std::move(builder));
}
bool Navigator::hasRoute(const QString& name) {
    return table().contains(name);
}
QStringList Navigator::routeTable() {
    return table().keys();
}

// An unregistered name and an empty builder both give null, which the push methods pass on without
// touching the stack.
QWidget* Navigator::buildRoute(const QString& name, const QVariant& arguments) {
    const auto it = table().constFind(name);
    return it == table().cend() || !*it ? nullptr : (*it)(arguments);
}

Navigator* navigatorKey() {
    return globalNavigator().data();
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
    // The newest navigator is the application's: there is one window.
    globalNavigator() = this;
}

Navigator::~Navigator() {
    // Routes still waiting for a result learn that they were removed.
    const auto routes = m_routes;
    // Cleared before the signals go out, so a slot that looks at the stack finds it empty.
    m_routes.clear();
    for (const Route& r : routes)
        emit routeFinished(r.screen.data(), QVariant());
}

Navigator* Navigator::of(QWidget* w) {
    return widgethost::ancestor<Navigator>(w);
}

QWidget* Navigator::push(QWidget* screen, const QString& name) {
    if (!screen) return nullptr;
    // Recorded before addWidget, because reparenting the screen triggers BackArrowFollower, whose
    // canPop call must already count this route.
    m_routes.append(Route{screen, name});
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    emit routesChanged();
    return screen;
}

QWidget* Navigator::pushNamed(const QString& name, const QVariant& arguments) {
    return push(buildRoute(name, arguments), name);
}

QWidget* Navigator::pushReplacement(QWidget* screen, const QString& name) {
    if (!screen) return nullptr;
    const bool hadTop = !m_routes.isEmpty();
    // With [A, B] and new screen C, B is taken off first, C is pushed to give [A, C], and only
    // then is B finished with a null result.
    const Route old = hadTop ? m_routes.takeLast() : Route{};
    push(screen, name);
    if (hadTop) finish(old, QVariant());
    emit routesChanged();
    return screen;
}

QWidget* Navigator::pushReplacementNamed(const QString& name, const QVariant& arguments) {
    return pushReplacement(buildRoute(name, arguments), name);
}

QWidget* Navigator::pushNamedAndRemoveAll(const QString& name, const QVariant& arguments) {
    // Built before the old routes are dropped, so an unknown name leaves the stack as it was.
    QWidget* screen = buildRoute(name, arguments);
    if (!screen) return nullptr;
    const auto old = m_routes;
    m_routes.clear();
    push(screen, name);
    for (auto r = old.crbegin(); r != old.crend(); ++r)
        finish(*r, QVariant());
    emit routesChanged();
    return screen;
}

RouteAnswer::RouteAnswer(QWidget* screen, Navigator* navigator) : QObject(navigator), m_screen(screen) {
    connect(navigator, &Navigator::routeFinished, this, [this](QWidget* finished, const QVariant& result) {
        if (finished == m_screen.data() || !m_screen) give(result);
    });
    connect(screen, &QObject::destroyed, this, [this] { give(QVariant()); });
}

void RouteAnswer::give(const QVariant& result) {
    // Finishing a route is later followed by the screen's destruction; only the first of the two
    // answers counts.
    if (m_given) return;
    m_given = true;
    emit answered(result);
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget* screen, const QString& name) {
    if (!screen) co_return QVariant();
    QPointer<RouteAnswer> answer = new RouteAnswer(screen, this);
    // Waiting before the push: a screen may answer while it is pushed (it pops itself as it shows).
    SignalWait given(answer.data(), &RouteAnswer::answered);
    push(screen, name);
    const std::optional<QVariant> result = co_await given;
    if (answer) answer->deleteLater();
    co_return result ? *result : QVariant();
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    const Route top = m_routes.takeLast();
    // The screen below becomes current before the top one is removed, so the stacked widget does
    // not choose a successor itself.
    if (QWidget* below = m_routes.last().screen) setCurrentWidget(below);
    finish(top, result);
    emit routesChanged();
    return true;
}

bool Navigator::popScreen(QWidget* w, const QVariant& result) {
    QWidget* top = topScreen();
    // Pops only when w is the top screen or lies inside it; a late call from a covered screen
    // returns false.
    for (QWidget* p = w; p; p = widgethost::parentOf(p))
        if (p == top) return pop(result);
    return false;
}

QWidget* Navigator::topScreen() const {
    return m_routes.isEmpty() ? nullptr : m_routes.last().screen.data();
}

QStringList Navigator::routeNames() const {
    QStringList names;
    for (const Route& r : m_routes)
        names << r.name;
    return names;
}

void Navigator::finish(const Route& route, const QVariant& result) {
    QWidget* screen = route.screen.data();
    if (screen) {
        removeWidget(screen);
        screen->hide();
        // Deferred, since the screen may be popping itself from one of its own handlers.
        screen->deleteLater();
    }
    emit routeFinished(screen, result);
}

namespace {
class BackArrowFollower : public QObject {
public:
    BackArrowFollower(QWidget* back, QWidget* screen) : QObject(back), m_back(back), m_screen(screen) {
        screen->installEventFilter(this);
        update();
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        // A screen usually builds its arrow before it is pushed, when no navigator is found and
        // the arrow is hidden; ParentChange corrects that.
        if (watched == m_screen && (e->type() == QEvent::Show || e->type() == QEvent::ParentChange)) update();
        return false;
    }

private:
    void update() {
        if (!m_back || !m_screen) return;
        Navigator* nav = Navigator::of(m_screen);
        m_back->setVisible(nav && nav->canPop());
    }
    QPointer<QWidget> m_back;
    QPointer<QWidget> m_screen;
};
} // namespace

void followBackArrow(QWidget* back, QWidget* screen) { new BackArrowFollower(back, screen); }
