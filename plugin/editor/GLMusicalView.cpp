#include "plugin/editor/GLMusicalView.h"

#include "settings/DeveloperSettings.h"

/** Repaints the view at the display's rate from a clock of its own: on Linux the framework's continuous
    repainting draws as fast as the swap returns. */
class GLMusicalView::Pacer : public juce::HighResolutionTimer
{
public:
    explicit Pacer (juce::OpenGLContext& c)
        : context (c)
    {
    }
    ~Pacer() override { stopTimer(); }
    void hiResTimerCallback() override { context.triggerRepaint(); }

private:
    juce::OpenGLContext& context;
};

namespace
{
double displayRate()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        if (display->verticalFrequencyHz.has_value() && *display->verticalFrequencyHz >= 1.0)
            return *display->verticalFrequencyHz;
    return 60.0;
}
}   // namespace

GLMusicalView::GLMusicalView (RozovArAudioProcessor& p, IMusicalViewDataSource* source,
                              juce::ReferenceCountedObjectPtr<juce::Typeface> face)
    : processor (p),
      dataSource (source),
      typeface (std::move (face)),
      overlayEnabled (DeveloperSettings::getInstance().isEnabled (DeveloperSettings::enableMusicalViewHud))
{
    horizontalRange = verticalRange = {};
    createParts();

    setOpaque (true);
    juce::OpenGLPixelFormat format;
    format.redBits = format.greenBits = format.blueBits = format.alphaBits = 8;
    format.depthBufferBits = 16;
    format.stencilBufferBits = 0;
    format.accumulationBufferRedBits = format.accumulationBufferGreenBits = 0;
    format.accumulationBufferBlueBits = format.accumulationBufferAlphaBits = 0;
    format.multisamplingLevel = 4;
    openGLContext.setPixelFormat (format);
    openGLContext.setMultisamplingEnabled (true);
    openGLContext.setContinuousRepainting (false);
    openGLContext.setComponentPaintingEnabled (true);
    openGLContext.setRenderer (this);

    frameRate = displayRate();
    pacer = std::make_unique<Pacer> (openGLContext);
    installParts();
    shownWatch = std::make_unique<ShownWatch> (*this);
}

GLMusicalView::~GLMusicalView()
{
    shownWatch.reset();
    contextAttacher.cancelPendingUpdate();
    pacer.reset();
    openGLContext.detach();
    releaseParts();
}

void GLMusicalView::paint (juce::Graphics& g)
{
    // Attached, this is the children's pass on the render thread, over the frame the renderer drew.
    if (openGLContext.isAttached())
        return;
    g.fillAll (juce::Colour (63, 63, 63));   // what every frame clears to
    if (openGLContext.getTargetComponent() == nullptr && isToDraw())
        contextAttacher.triggerAsyncUpdate();
}

bool GLMusicalView::isToDraw() const
{
    return (bool) visualizeValue.getValue() && getWidth() > 0 && getHeight() > 0 && isShowing();
}

void GLMusicalView::updateDrawing()
{
    if (isToDraw())
    {
        if (drawing)
            return;
        drawing = true;
        pacer->startTimer (juce::jmax (1, juce::roundToInt (1000.0 / frameRate)));
        // The context comes after the view's next paint, which the message thread draws at once.
        if (openGLContext.getTargetComponent() == nullptr)
            repaint();
        return;
    }
    // Nothing shows the view's frames: no context, no render thread, no frames. The children paint on their own.
    const bool attached = openGLContext.getTargetComponent() != nullptr;
    if (! drawing && ! attached)
        return;
    drawing = false;
    pacer->stopTimer();
    contextAttacher.cancelPendingUpdate();
    openGLContext.detach();
    repaint();
}

void GLMusicalView::visibilityChanged()
{
    if (shownWatch != nullptr)
        shownWatch->triggerAsyncUpdate();
}

void GLMusicalView::parentHierarchyChanged()
{
    if (shownWatch != nullptr)
        shownWatch->triggerAsyncUpdate();
}

void GLMusicalView::resized()
{
    viewWidth = getWidth();
    viewHeight = getHeight();
    placeChildren();
    if (shownWatch != nullptr)
        shownWatch->triggerAsyncUpdate();
    // Whatever limits the controller's constrainer has are enforced again once the view has its new size.
    juce::Component::SafePointer<GLMusicalView> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self != nullptr && self->controller != nullptr)
                self->controller->getBoundsConstrainer().setBoundsForComponent (
                    self->controller.get(), self->controller->getBounds(), false, false, false, false);
        });
    repaint();
}

void GLMusicalView::setViewRanges (juce::Range<double> horizontal, juce::Range<double> vertical)
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    takeRanges ({ horizontal.getStart(), horizontal.getEnd(), vertical.getStart(), vertical.getEnd() });
}

void GLMusicalView::copyReportToClipboard() const
{
    juce::SystemClipboard::copyTextToClipboard (juce::String::fromUTF8 (report.copyText().c_str()));
}

void GLMusicalView::requestFrameCapture (std::function<void (const juce::Image&)> callback)
{
    {
        const std::lock_guard<std::mutex> lock (captureLock);
        captureCallback = std::move (callback);
    }
    captureRequested = true;
    openGLContext.triggerRepaint();
}
