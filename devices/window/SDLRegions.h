// The regions of an SDL window: render regions that components draw into, and push buttons
// that show one of three images and act as keys. Each is owned by the component that asked for
// it, draws through its window's primitives, and leaves its window's hit tests when destroyed.
// A region must not outlive its window.
#pragma once

#include <cstdint>

#include "devices/window/SDLVisualisation.h"

class SDLPushButtonRegion : public VisPushButtonRegion {
  public:
    enum State : int32_t { Normal = 0, Highlighted = 1, Pressed = 2 };

    explicit SDLPushButtonRegion(SDLVisualisation* owner) : owner(owner) {}
    ~SDLPushButtonRegion() override;

    void setVisible(bool v) override;
    void setRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setNormalImage(VisImage* image) override { setImage(Normal, image); }
    void setPressedImage(VisImage* image) override { setImage(Pressed, image); }
    void setHighlightImage(VisImage* image) override { setImage(Highlighted, image); }
    void setId(int32_t value) override { id = value; }

    // From the window's mouse routing; redraws on a change, visible or not.
    void setState(int32_t newState);
    bool contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }

    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    SDLVisualisation* owner;
    int32_t id = 0;
    VisImage* images[3] = {};  // owned copies, by state
    int32_t state = Normal;

  private:
    void setImage(int32_t forState, VisImage* image);
    void redraw();
};

class SDLRenderRegion : public VisRenderRegion {
  public:
    explicit SDLRenderRegion(SDLVisualisation* owner) : owner(owner) {}
    ~SDLRenderRegion() override;

    void setVisible(bool v) override;
    void setRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    VisRasterInfo* lock() override;
    void unlock() override;
    void markDirty(int32_t x, int32_t y, int32_t w, int32_t h) override;
    int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x,
                     int32_t y) override;
    int32_t textWidth(const char* text) override { return owner->textWidth(text); }
    void blitImage(VisImage* image, int32_t x, int32_t y) override;
    uint32_t mapRGB(uint8_t red, uint8_t green, uint8_t blue) override {
        return owner->mapRGB(red, green, blue);
    }
    void fillRect(uint32_t pixel, int32_t x, int32_t y, int32_t w, int32_t h) override {
        owner->fillRect(pixel, x + this->x, y + this->y, w, h);
    }

    bool contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }

    SDLVisualisation* owner;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool fullRedrawPending = false;
    bool locked = false;
    VisRasterInfo view;
};
