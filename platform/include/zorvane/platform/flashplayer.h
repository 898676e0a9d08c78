#pragma once
#include <QString>
#include <memory>

class QWidget;

namespace zv {

// One Flash player control of the preview.
class FlashPlayer {
public:
    virtual ~FlashPlayer() = default;
    virtual QWidget* widget() = 0;
    virtual void setMovie(const QString& url) = 0; // loads, and plays on load
    virtual QString movie() const = 0;
    virtual void play() = 0;
    virtual bool playing() const = 0;
    virtual void stopPlay() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setLeft(int px) = 0;
    virtual void setTop(int px) = 0;
    virtual void setWidth(int px) = 0;
    virtual void setHeight(int px) = 0;
    virtual int left() const = 0;
    virtual int top() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

class FlashPlayerFactory {
public:
    virtual ~FlashPlayerFactory() = default;
    // A new element of the player family inside parent. The engine starts only
    // when the player first gets a movie.
    virtual std::unique_ptr<FlashPlayer> create(QWidget* parent) = 0;
    // Readies the players of panel while its window is being built, before
    // the window is first shown: one engine starts there and waits for the
    // first movie, so that movie starts without the engine's start-up, and the
    // window is made for the engine's drawing from its first show instead of
    // being made anew under the first movie.
    virtual void prepare(QWidget* panel) { (void)panel; }
};

} // namespace zv
