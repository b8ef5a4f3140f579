// Stands first on the include path of every portable library, so that
// including <wayland-client.h> outside its backend folder stops the build here.
#error "<wayland-client.h> is a native header: only the backend folders under platform/ may include it"
