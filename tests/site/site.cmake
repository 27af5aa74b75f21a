# The local site: conformance with the official client, auth flows, hostile input, HTTP layer.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_conformidade_teste SITE TIMEOUT 300 FONTES conformidade_teste.cpp DEPENDE ondrel_teste_site)
endif()
