#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>
#include <functional>

// The application's navigator: a stack of routes (screens), the top one shown. Named routes come
// from one program-wide table; screens may also push unnamed routes (sub-screens, pages) and get
// a result back when those close. A popped or removed route's screen is deleted.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    using RouteBuilder = std::function<QWidget*(const QVariant& arguments)>;

    // The named routes. Setting a name again replaces its builder (later screens plug in here).
    static void setRoute(const QString& name, RouteBuilder builder);
    static bool hasRoute(const QString& name);
    static QStringList routeTable();
    // A new screen for the named route, not pushed anywhere (a gate may show it inside itself).
    static QWidget* buildRoute(const QString& name, const QVariant& arguments = {});

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator that shows w (nearest up its parents, across the zoom view), or null.
    static Navigator* of(QWidget* w);

    // Pushes a screen on top; name may be empty for an unnamed route. Answers the screen.
    QWidget* push(QWidget* screen, const QString& name = {});
    // Builds the named route anew and pushes it; null when the name is unknown.
    QWidget* pushNamed(const QString& name, const QVariant& arguments = {});
    // Replaces the top route (the old one finishes with a null result).
    QWidget* pushReplacement(QWidget* screen, const QString& name = {});
    QWidget* pushReplacementNamed(const QString& name, const QVariant& arguments = {});
    // Pushes the named route and removes every route below it, so nothing leads back.
    QWidget* pushNamedAndRemoveAll(const QString& name, const QVariant& arguments = {});

    // Pushes screen and completes with the result it is popped with (null when it is removed
    // any other way). The navigator may be gone by then: callers hold their own QPointer.
    QCoro::Task<QVariant> pushForResult(QWidget* screen, const QString& name = {});

    bool canPop() const { return m_routes.size() > 1; }
    // Pops the top route with a result; false (nothing happens) when it is the only one.
    bool pop(const QVariant& result = {});
    // Pops the route that shows w (w or one of its parents), when it is the top one.
    bool popScreen(QWidget* w, const QVariant& result = {});

    int depth() const { return int(m_routes.size()); }
    QWidget* topScreen() const;
    QStringList routeNames() const;

signals:
    void routesChanged();
    // A route's screen left the stack; result is what it was popped with.
    void routeFinished(QWidget* screen, const QVariant& result);

private:
    struct Route {
        QPointer<QWidget> screen;
        QString name;
    };
    void finish(const Route& route, const QVariant& result);
    QList<Route> m_routes;
};

// The one answer a route pushed with pushForResult gives its waiter. routeFinished may fire for
// several routes before the event loop runs again (two pops in a row, every route at once when the
// stack is replaced), and each emission that reaches an awaited signal posts one resumption of its
// waiter: a waiter resumed twice ran on in a coroutine that had ended. So the waiter awaits this
// answer instead, given once: with its route's result, or null when its screen is gone.
class RouteAnswer : public QObject {
    Q_OBJECT
public:
    RouteAnswer(QWidget* screen, Navigator* navigator);

signals:
    void answered(const QVariant& result);

private:
    void give(const QVariant& result);
    QPointer<QWidget> m_screen;
    bool m_given = false;
};

// Shows `back` exactly while `screen` can be popped from its navigator, checked each time the
// screen is shown. A screen is made (and starts its loads) before it is pushed, so whatever its
// load does, the arrow is set once the screen is on the navigator.
void followBackArrow(QWidget* back, QWidget* screen);

// The one global navigator (`navigatorKey`): null until the application root is mounted.
Navigator* navigatorKey();
