// Stands first on the include path of every portable library, so that
// including <X11/Xlib.h> outside its backend folder stops the build here.
#error "<X11/Xlib.h> is a native header: only the backend folders under platform/ may include it"
