# Builds the payload libraries (the product, the add-on pack) with the host
# tool cfl and defines lumivane_attach_payload(target kind), which embeds one
# as BINARY 121 with its digest as BINARY 132.
